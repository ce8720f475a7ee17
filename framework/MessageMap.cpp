/*
 * Searches message tables from the object's own class towards the root, so a derived entry hides a
 * base entry with the same key, and runs the thunk of a matching command.
 */
#include "MessageMap.h"

const MessageMap* CCmdTarget::GetThisMessageMap() {
    // Only the terminator: a search that reaches the root stops at once.
    static const MessageMapEntry entries[] = {{WM_NULL, 0, 0, nullptr}};
    static const MessageMap map = {nullptr, entries};
    return &map;
}

const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message) const {
    for (const MessageMap* map = GetMessageMap(); map; map = map->getBaseMap ? map->getBaseMap() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->message != WM_NULL; ++entry) {
            // WM_COMMAND entries differ by id and code, which this lookup lacks, so it passes over
            // them and leaves them to FindCommandEntry.
            if (entry->message == message && message != WM_COMMAND)
                return entry;
        }
    }
    return nullptr;
}

const MessageMapEntry* CCmdTarget::FindCommandEntry(UINT id, UINT code) const {
    // An accelerator's WM_COMMAND carries code 1 but means the same command.
    if (code == 1)
        code = BN_CLICKED;
    for (const MessageMap* map = GetMessageMap(); map; map = map->getBaseMap ? map->getBaseMap() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->message != WM_NULL; ++entry) {
            if (entry->message == WM_COMMAND && entry->id == id && entry->code == code)
                return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code) {
    const MessageMapEntry* entry = FindCommandEntry(id, code);
    if (!entry)
        return FALSE;
    entry->invoke(this, MAKEWPARAM(id, code), 0);
    return TRUE;
}
