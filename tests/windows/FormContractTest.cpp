// The contract of Form (tests/toolkit/FormContractCases.h) on the Win32
// window under Wine: keys and clicks as messages to the controls.
#include "toolkit/FormContractCases.h"

#include "FormPump.h"
#include "platform/toolkit/win32/Win32Form.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

namespace tolvex::test {
namespace {

using platform::ControlName;
using platform::win32::Win32Form;

class Win32Driver {
public:
    Win32Driver()
        : form_(std::make_unique<Win32Form>(SettingsFormLayout(), GetModuleHandleW(nullptr), L"Tolvex",
                                            [this](const std::exception& error) { errors_.push_back(error.what()); })) {
        form_->Show();
        SetForegroundWindow(form_->Handle());
        PumpForm(form_.get());
    }
    ~Win32Driver() { StopTicking(); }

    platform::Form& Window() { return *form_; }
    std::vector<std::string> Errors() const { return errors_; }

    std::optional<ControlName> Focused() const {
        for (const auto& control : SettingsFormLayout().controls) {
            if (form_->ControlHandle(control.name) == GetFocus()) return control.name;
        }
        return std::nullopt;
    }
    void Focus(ControlName name) { SetFocus(form_->ControlHandle(name)); }
    // An extended key is one of the keypad's (Enter) or of the arrow block.
    void Press(Key key) {
        const struct {
            Key key;
            UINT virtualKey;
            bool extended;
        } keys[] = {
            {Key::Tab, VK_TAB, false},       {Key::Enter, VK_RETURN, false}, {Key::KeypadEnter, VK_RETURN, true},
            {Key::Escape, VK_ESCAPE, false}, {Key::Left, VK_LEFT, true},     {Key::Right, VK_RIGHT, true},
            {Key::Up, VK_UP, true},          {Key::Down, VK_DOWN, true}};
        const auto* found =
            std::find_if(std::begin(keys), std::end(keys), [key](const auto& k) { return k.key == key; });
        const HWND target = GetFocus();
        ASSERT_NE(target, nullptr) << "no control has the focus";
        const UINT scan = MapVirtualKeyW(found->virtualKey, 0);
        const LPARAM flags = 1 | (scan << 16) | (found->extended ? 1u << 24 : 0u);
        PostMessageW(target, WM_KEYDOWN, found->virtualKey, flags);
        PostMessageW(target, WM_KEYUP, found->virtualKey, flags | (3u << 30));
        PumpForm(form_.get());
    }
    void Click(ControlName name) { SendMessageW(form_->ControlHandle(name), BM_CLICK, 0, 0); }
    bool TabStop(ControlName name) const {
        return (GetWindowLongW(form_->ControlHandle(name), GWL_STYLE) & WS_TABSTOP) != 0;
    }
    bool Visible() const { return IsWindow(form_->Handle()) && IsWindowVisible(form_->Handle()); }
    void Settle() { PumpForm(form_.get()); }
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) PumpForm(form_.get());
        return done();
    }

    void Hover(ControlName name) {
        RECT rect{};
        GetWindowRect(form_->ControlHandle(name), &rect);
        SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    }
    bool BusyCursor() const { return GetCursor() == LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)); } // IDC_WAIT
    void StartTicking(std::function<void()> tick) {
        tick_ = std::move(tick);
        timer_ = SetTimer(nullptr, 0, 100, &Win32Driver::Tick);
    }
    void StopTicking() {
        if (timer_) KillTimer(nullptr, timer_);
        timer_ = 0;
    }

    void QueueTyping(ControlName field) {
        const HWND handle = form_->ControlHandle(field);
        PostMessageW(handle, WM_KEYDOWN, 'Z', 1);
        PostMessageW(handle, WM_CHAR, L'z', 1);
        PostMessageW(handle, WM_KEYUP, 'Z', 1 | (3u << 30));
    }
    void QueueClick(ControlName button) {
        const HWND handle = form_->ControlHandle(button);
        PostMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(handle, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    }
    // The close box, a close from the system menu, and one sent from outside.
    void QueueClose() {
        PostMessageW(form_->Handle(), WM_NCLBUTTONDOWN, HTCLOSE, 0);
        PostMessageW(form_->Handle(), WM_NCLBUTTONUP, HTCLOSE, 0);
        PostMessageW(form_->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
    }

private:
    // A thread timer's procedure has no object: one driver ticks at a time.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (tick_) tick_();
    }

    std::vector<std::string> errors_;
    std::unique_ptr<Win32Form> form_;
    UINT_PTR timer_ = 0;
    static inline std::function<void()> tick_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, FormContract, Win32Driver);

} // namespace
} // namespace tolvex::test
