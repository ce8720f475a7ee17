/*
 * Gives each handle a single owner that closes it on destruction, with a traits struct supplying
 * the handle type, the empty value and the close call. Moving hands the handle on and leaves the
 * source empty. A separate guard covers selections into a device context, which are undone rather
 * than closed.
 */
#pragma once
// Move-only owners for Win32 handles: one line per handle kind.

#include <windows.h>

#include <utility>

template <typename Traits>
class OwnedHandle {
public:
    using Handle = typename Traits::Handle;

    OwnedHandle() = default;
    explicit OwnedHandle(Handle handle) : m_handle(handle) {}
    ~OwnedHandle() { Reset(); }

    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&& other) noexcept : m_handle(other.Detach()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other)
            Reset(other.Detach());
        return *this;
    }

    Handle Get() const { return m_handle; }
    // Compares with the kind's own empty value: INVALID_HANDLE_VALUE in a file owner gives false
    // although it is not zero.
    explicit operator bool() const { return m_handle != Traits::Invalid(); }

    // Gives up ownership without closing.
    Handle Detach() { return std::exchange(m_handle, Traits::Invalid()); }

    void Reset(Handle handle = Traits::Invalid()) {
        // The new handle is stored before the old one is closed. Pass a handle other than the one
        // held, as the old one is closed even when both are equal.
        const Handle old = std::exchange(m_handle, handle);
        if (old != Traits::Invalid())
            Traits::Close(old);
    }

private:
    Handle m_handle = Traits::Invalid();
};

// closeCall is pasted into Close and refers to its parameter, so each use must spell the handle h.
#define ZELVANE_HANDLE_TRAITS(Name, HandleType, invalid, closeCall)      \
    struct Name {                                                       \
        using Handle = HandleType;                                      \
        static Handle Invalid() { return invalid; }                     \
        static void Close(Handle h) { closeCall; }                      \
    }

ZELVANE_HANDLE_TRAITS(GdiObjectTraits, HGDIOBJ, nullptr, ::DeleteObject(h));
ZELVANE_HANDLE_TRAITS(BitmapTraits, HBITMAP, nullptr, ::DeleteObject(h));
ZELVANE_HANDLE_TRAITS(MemoryDcTraits, HDC, nullptr, ::DeleteDC(h));
ZELVANE_HANDLE_TRAITS(IconTraits, HICON, nullptr, ::DestroyIcon(h));
// CreateFile reports failure as INVALID_HANDLE_VALUE, not NULL.
ZELVANE_HANDLE_TRAITS(FileHandleTraits, HANDLE, INVALID_HANDLE_VALUE, ::CloseHandle(h));

#undef ZELVANE_HANDLE_TRAITS

using OwnedBitmap = OwnedHandle<BitmapTraits>;
using OwnedMemoryDc = OwnedHandle<MemoryDcTraits>;
using OwnedIcon = OwnedHandle<IconTraits>;
using OwnedFileHandle = OwnedHandle<FileHandleTraits>;

// Selects an object into a device context and puts the old one back on scope exit.
class SelectObjectGuard {
public:
    SelectObjectGuard(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(::SelectObject(dc, object)) {}
    // Declare the guard after the owners of the object and the context, so that it is destroyed
    // first and the object is deselected before its deletion.
    ~SelectObjectGuard() {
        if (m_old)
            ::SelectObject(m_dc, m_old);
    }
    SelectObjectGuard(const SelectObjectGuard&) = delete;
    SelectObjectGuard& operator=(const SelectObjectGuard&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};
