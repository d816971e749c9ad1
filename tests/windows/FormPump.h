#pragma once
// Message pumps for the toolkit's tests on Windows.
#include "platform/toolkit/win32/Win32Form.h"
#include "platform/toolkit/win32/Win32SuggestionList.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace tolvex::test {

// Three rounds of everything queued, 20 ms apart; with a form, its keyboard
// handling first, as in the application's loop.
inline void PumpForm(platform::win32::Win32Form* form = nullptr) {
    MSG message;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (form && form->PreTranslate(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
}

// The suggestion lists' tests: a pump for a while, a key as the keyboard
// sends it to the focus, the list box of a field and its rows.
inline void PumpFor(platform::win32::Win32Form& form, int ms) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (form.PreTranslate(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    } while (GetTickCount() < until);
}

inline void PressKey(platform::win32::Win32Form& form, UINT key, bool alt = false) {
    const HWND target = GetFocus();
    ASSERT_NE(target, nullptr);
    const LPARAM flags = 1 | (MapVirtualKeyW(key, 0) << 16) | (alt ? 1u << 29 : 0u);
    PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, flags);
    PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, flags | (3u << 30));
    PumpFor(form, 60);
}

inline std::vector<std::wstring> Rows(HWND list) {
    std::vector<std::wstring> rows;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::wstring row(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        row.resize(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()))));
        rows.push_back(row);
    }
    return rows;
}

struct ListSearch {
    HWND field;
    HWND found = nullptr;
};

inline BOOL CALLBACK FindListBox(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<ListSearch*>(data);
    if (GetPropW(window, platform::win32::Win32SuggestionList::kFieldProperty) != search->field) return TRUE;
    search->found = window;
    return FALSE;
}

// The list box of this thread that belongs to FIELD.
inline HWND ListOf(HWND field) {
    ListSearch search{field};
    EnumThreadWindows(GetCurrentThreadId(), &FindListBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A timer's procedure that answers the message box a Test shows.
inline void CALLBACK CloseMessageBox(HWND, UINT, UINT_PTR, DWORD) {
    if (const HWND box = FindWindowW(L"#32770", nullptr)) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

} // namespace tolvex::test
