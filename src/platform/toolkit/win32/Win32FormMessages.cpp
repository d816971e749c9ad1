// The window procedures, the keyboard and the wait for a busy job: how the
// form answers the messages Windows sends it.
#include "platform/toolkit/win32/Win32Form.h"

#include "Error.h"
#include "platform/toolkit/BusyJob.h"
#include "platform/toolkit/win32/Win32FormInternals.h"

#include <commctrl.h>

#include <utility>

namespace tolvex::platform::win32 {

namespace {

// The form pointer travels in lpCreateParams and then lives in the window.
template <typename Owner>
Owner* OwnerOf(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* owner = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// What the operator does to a window with keyboard and mouse, its frame
// and title bar included.
bool IsOperatorInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || message == WM_INPUT;
}

// Removes the operator's input waiting in this thread's queue.
void DropQueuedInput() {
    MSG message;
    for (const auto& [first, last] :
         {std::pair<UINT, UINT>{WM_KEYFIRST, WM_KEYLAST}, std::pair<UINT, UINT>{WM_MOUSEFIRST, WM_MOUSELAST},
          std::pair<UINT, UINT>{WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}, std::pair<UINT, UINT>{WM_INPUT, WM_INPUT}}) {
        while (PeekMessageW(&message, nullptr, first, last, PM_REMOVE)) {}
    }
}

HCURSOR WaitCursor() { return LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)); } // IDC_WAIT

} // namespace

void Win32Form::RunBusy(const std::function<void()>& job) {
    const ScopedHandle finished(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!finished) throw Error("The window cannot wait (error " + std::to_string(GetLastError()) + ")");
    struct Busy {
        Win32Form& form;
        explicit Busy(Win32Form& f) : form(f) {
            form.busy_ = true;
            SetCursor(WaitCursor());
        }
        ~Busy() {
            form.busy_ = false;
            // Whatever lies under the mouse sets its own cursor again now,
            // not at the next move.
            POINT at{};
            if (!GetCursorPos(&at)) return;
            const HWND under = WindowFromPoint(at);
            if (!under || (under != form.window_ && !IsChild(form.window_, under))) return;
            const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
            SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(LOWORD(hit), WM_MOUSEMOVE));
        }
    } busy(*this);

    const HANDLE event = finished;
    BusyJob worker(job, [event] { SetEvent(event); });
    // Everything but the operator's input is dispatched while the job runs:
    // paint, timers, messages sent by other programs (Windows then never
    // takes the window for hung). Input is dropped, not kept for later.
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke != WAIT_OBJECT_0 + 1) break; // the job ended (or the wait failed, and the join waits)
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true; // for the application's loop, once the job is done
                quitCode = message.wParam;
            } else if (!IsOperatorInput(message.message)) {
                DispatchMessageW(&message);
            }
        }
    }
    DropQueuedInput();
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    worker.Finish();
}

bool Win32Form::PreTranslate(MSG& message) {
    if (!window_ || !IsWindow(window_)) return false;
    return IsDialogMessageW(window_, &message) != FALSE;
}

void Win32Form::RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        onError_(error);
    } catch (...) {
        onError_(Error("Unknown error"));
    }
}

void Win32Form::OnCommand(WPARAM wParam, LPARAM) {
    if (busy_) return; // no command runs while a job keeps the window busy
    const int id = LOWORD(wParam);
    if (id == IDOK) {
        // Enter outside a control that takes it. Only a focused button acts
        // on it; in a field, the help text or a radio button it does nothing.
        if (Control* focused = FindByHandle(GetFocus()); focused && IsPushButton(focused->kind)) {
            SendMessageW(focused->handle, BM_CLICK, 0, 0);
        }
        return;
    }
    if (id == IDCANCEL) return; // Escape: no cancel button
    Control* control = FindById(id);
    // A disabled button can still be sent a click message; it does nothing.
    if (!control || HIWORD(wParam) != BN_CLICKED || !IsWindowEnabled(control->handle)) return;
    if (control->kind == ControlKind::RadioButton) UpdateRadioTabStops();
    if (control->onClick) {
        const std::function<void()> handler = control->onClick; // the handler may replace itself
        RunGuarded(handler);
    }
}

LRESULT CALLBACK Win32Form::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32Form* form = OwnerOf<Win32Form>(window, message, lParam);
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    return form->HandleForm(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Form::PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32Form* form = OwnerOf<Win32Form>(window, message, lParam);
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    return form->HandlePanel(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Form::MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    // A multi-line edit asks for every key, Enter and Escape included; the
    // read-only help text gives those back to the window, where they do
    // nothing, and Tab leaves it.
    if (message == WM_GETDLGCODE) return result & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return result;
}

LRESULT Win32Form::HandleForm(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // Maximising enlarges the panel only; the controls keep their places.
        if (panel_) MoveWindow(panel_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_ACTIVATE:
        // Like a dialog: the focus leaves with the window and comes back to
        // the same control.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (const HWND focus = GetFocus(); focus && IsChild(window, focus)) lastFocus_ = focus;
        } else if (lastFocus_ && IsWindow(lastFocus_)) {
            SetFocus(lastFocus_);
            return 0;
        }
        break;
    case WM_COMMAND: OnCommand(wParam, lParam); return 0;
    case WM_CLOSE:
        // A close during a connection attempt is refused, like every other
        // input then; the operator can close once the attempt has ended.
        if (busy_) return 0;
        break;
    case WM_SETCURSOR:
        // Children pass this to their parent first: the whole window shows
        // the busy cursor.
        if (busy_) {
            SetCursor(WaitCursor());
            return TRUE;
        }
        break;
    case WM_DESTROY:
        if (main_) PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        window_.Release(); // Windows has destroyed it
        panel_ = nullptr;
        lastFocus_ = nullptr;
        for (Control& control : controls_) control.handle = nullptr;
        break;
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Form::HandlePanel(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        // The sunken edge is the panel's client edge; inside it a raised
        // bevel one pixel wide.
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(panel, &paint);
        RECT client{};
        GetClientRect(panel, &client);
        DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
        EndPaint(panel, &paint);
        return 0;
    }
    case WM_COMMAND: OnCommand(wParam, lParam); return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        if (Control* control = FindByHandle(reinterpret_cast<HWND>(lParam)); control && control->backgroundBrush) {
            const HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, control->background);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(control->backgroundBrush.Get());
        }
        break;
    case WM_DRAWITEM: DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_CLOSE: return 0; // only the window closes, never the panel alone
    default: break;
    }
    return DefWindowProcW(panel, message, wParam, lParam);
}

} // namespace tolvex::platform::win32
