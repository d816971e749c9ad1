#pragma once
// Message pumps for the toolkit's tests on Windows.
#include "platform/toolkit/win32/Win32Form.h"

#include <windows.h>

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

} // namespace tolvex::test
