#pragma once
// Windows handles that free themselves: one small owner per kind of handle
// (platform/handles/Scoped.h).
//
// Each owner frees with the function of its kind; the user links that
// function's library (advapi32 for registry keys, gdi32 for GDI objects and
// memory device contexts, user32 for windows, window classes, icons and the
// screen's device context).
#include "platform/handles/Scoped.h"

#include <windows.h>

#include <utility>

namespace tolvex::platform::win32 {

using platform::Scoped;

namespace detail {

inline void ReleaseScreenDc(HDC dc) { ReleaseDC(nullptr, dc); }

// Windows send messages to their window procedure while they are destroyed;
// none of them may reach the object the window belongs to, which may be
// going too. The program keeps that object in GWLP_USERDATA: it is cleared
// first, on the window and on each window inside it that holds the same.
inline BOOL CALLBACK ForgetOwner(HWND window, LPARAM owner) {
    if (GetWindowLongPtrW(window, GWLP_USERDATA) == owner) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return TRUE;
}

inline void DestroyOwnedWindow(HWND window) {
    const LONG_PTR owner = GetWindowLongPtrW(window, GWLP_USERDATA);
    if (owner != 0) {
        EnumChildWindows(window, &ForgetOwner, owner);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    DestroyWindow(window);
}

} // namespace detail

// A kernel object (an event, a thread, a file) from a function that gives
// null on failure.
using ScopedHandle = Scoped<HANDLE, &CloseHandle>;

// An open registry key.
using ScopedKey = Scoped<HKEY, &RegCloseKey>;

// A font, brush, bitmap or other GDI object, never one selected into a
// device context.
template <typename Object>
using ScopedGdiObject = Scoped<Object, &DeleteObject>;

// A device context from CreateCompatibleDC, and the screen's from
// GetDC(nullptr).
using ScopedMemoryDc = Scoped<HDC, &DeleteDC>;
using ScopedScreenDc = Scoped<HDC, &detail::ReleaseScreenDc>;

// An icon from LoadImage without LR_SHARED.
using ScopedIcon = Scoped<HICON, &DestroyIcon>;

// A top-level window of the program's, destroyed with every window inside
// it, none of which reaches its owner object any more by then.
using ScopedWindow = Scoped<HWND, &detail::DestroyOwnedWindow>;

// A window class registered for as long as its owner lives; a class still
// in use by a window when its owner goes stays registered.
class ScopedWindowClass {
public:
    ScopedWindowClass() = default;
    explicit ScopedWindowClass(const WNDCLASSEXW& windowClass)
        : atom_(RegisterClassExW(&windowClass)),
          instance_(windowClass.hInstance) {}
    ~ScopedWindowClass() { Reset(); }
    ScopedWindowClass(ScopedWindowClass&& other) noexcept
        : atom_(std::exchange(other.atom_, 0)),
          instance_(other.instance_) {}
    ScopedWindowClass& operator=(ScopedWindowClass&& other) noexcept {
        if (this != &other) {
            Reset();
            atom_ = std::exchange(other.atom_, 0);
            instance_ = other.instance_;
        }
        return *this;
    }
    ScopedWindowClass(const ScopedWindowClass&) = delete;
    ScopedWindowClass& operator=(const ScopedWindowClass&) = delete;

    // False when the registration failed (GetLastError says why).
    explicit operator bool() const { return atom_ != 0; }

private:
    void Reset() {
        if (atom_ != 0) UnregisterClassW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom_)), instance_);
        atom_ = 0;
    }

    ATOM atom_ = 0;
    HINSTANCE instance_ = nullptr;
};

} // namespace tolvex::platform::win32
