#pragma once
// Message maps: each class that handles messages keeps one static const table
// of typed entries; the dispatcher searches the object's own class first, then
// its base classes, and calls the first entry that matches.
//
// An entry holds a small thunk made from the handler's member pointer, so the
// handler itself receives decoded parameters (never raw WPARAM/LPARAM) and the
// compiler checks its signature against the macro used in the map.

#include <windows.h>

class CCmdTarget;

// Calls one handler for one message; returns the message's result.
using MessageThunk = LRESULT (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;   // WM_NULL ends the table
    UINT code;      // WM_COMMAND only: the notification code (BN_CLICKED for commands)
    UINT id;        // WM_COMMAND only: the control or command id
    MessageThunk invoke;
};

struct MessageMap {
    const MessageMap* (*getBaseMap)();  // nullptr at the root
    const MessageMapEntry* entries;
};

// The root of every class with a message map: finds and runs handlers.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    virtual const MessageMap* GetMessageMap() const { return GetThisMessageMap(); }

    // The entry for a window message (not WM_COMMAND), or nullptr.
    const MessageMapEntry* FindMessageEntry(UINT message) const;
    // The entry for a command or control notification, or nullptr. Commands
    // sent by accelerators (code 1) are looked up like clicks (code 0).
    const MessageMapEntry* FindCommandEntry(UINT id, UINT code) const;

    // Runs the handler for a command; false when this object has none.
    virtual BOOL OnCmdMsg(UINT id, UINT code);

protected:
    static const MessageMap* GetThisMessageMap();
};

// Thunks, one per handler signature. Each casts the target back to the class
// whose map names the handler, decodes the parameters and calls it. Handler is
// a member pointer of T or of one of its bases; a handler of the wrong
// signature fails to compile at the map entry.
namespace message_thunks {

template <class T, auto Handler>
LRESULT Void(CCmdTarget* target, WPARAM, LPARAM) {
    (static_cast<T*>(target)->*Handler)();
    return 0;
}

// void OnSysCommand(UINT nID, LPARAM lParam): lParam carries the cursor position.
template <class T, auto Handler>
LRESULT SysCommand(CCmdTarget* target, WPARAM wParam, LPARAM lParam) {
    (static_cast<T*>(target)->*Handler)(static_cast<UINT>(wParam), lParam);
    return 0;
}

// HCURSOR OnQueryDragIcon()
template <class T, auto Handler>
LRESULT QueryDragIcon(CCmdTarget* target, WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>((static_cast<T*>(target)->*Handler)());
}

}  // namespace message_thunks

// In the class body.
#define DECLARE_MESSAGE_MAP()                                   \
protected:                                                      \
    static const MessageMap* GetThisMessageMap();               \
                                                                \
public:                                                         \
    const MessageMap* GetMessageMap() const override;

// In the class's .cpp file, around the entries.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
    const MessageMap* theClass::GetThisMessageMap() {                                  \
        using ThisClass [[maybe_unused]] = theClass;                                    \
        using TheBaseClass = baseClass;                                                 \
        static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                               \
            {WM_NULL, 0, 0, nullptr}};                                                  \
        static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries};      \
        return &map;                                                                    \
    }

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, &message_thunks::SysCommand<ThisClass, &ThisClass::OnSysCommand>},

// void OnPaint()
#define ON_WM_PAINT() {WM_PAINT, 0, 0, &message_thunks::Void<ThisClass, &ThisClass::OnPaint>},

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON() \
    {WM_QUERYDRAGICON, 0, 0, &message_thunks::QueryDragIcon<ThisClass, &ThisClass::OnQueryDragIcon>},

// void memberFxn(): a menu item, accelerator or button click with this id.
// The handler may belong to a base class (&CWinApp::OnHelp).
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, BN_CLICKED, (id), &message_thunks::Void<ThisClass, memberFxn>},

// void memberFxn(): a click on push button id.
#define ON_BN_CLICKED(id, memberFxn) {WM_COMMAND, BN_CLICKED, (id), &message_thunks::Void<ThisClass, memberFxn>},

// The help command sent by a dialog's "Help" button (the value dialog
// templates and applications agree on).
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif
