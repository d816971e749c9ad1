#pragma once
// A native window built with the Win32 API from a FormSpec.
#include "platform/handles/win32/ScopedHandles.h"
#include "platform/toolkit/Toolkit.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::platform::win32 {

class Win32SuggestionList;

// Literal texts of the program are GBK bytes; they are converted with code
// page 936 itself, so that they read right on a Windows of any language.
std::wstring FromGbk(std::string_view text);

class Win32Form final : public Form {
public:
    using ErrorHandler = std::function<void(const std::exception&)>;

    Win32Form(const FormSpec& spec, HINSTANCE instance, std::wstring title, ErrorHandler onError);
    ~Win32Form() override;
    Win32Form(const Win32Form&) = delete;
    Win32Form& operator=(const Win32Form&) = delete;

    std::string Text(ControlName control) const override;
    void SetText(ControlName control, std::string_view text) override;
    bool Checked(ControlName control) const override;
    bool Enabled(ControlName control) const override;
    void SetEnabled(ControlName control, bool enabled) override;
    void OnClick(ControlName control, std::function<void()> handler) override;
    void Close() override;
    void ShowMessage(std::string_view text) override;
    std::optional<std::string> BrowseForFile(std::string_view current) override;
    void RunBusy(const std::function<void()>& job) override;
    void OnSuggest(ControlName control, std::function<std::unique_ptr<SuggestionFeed>()> open) override;

    HWND Handle() const { return window_; }
    HWND ControlHandle(ControlName name) const;

    // Destroying the main window ends the message loop.
    void MakeMain() { main_ = true; }
    void Show();
    // Keyboard navigation: Tab, arrow keys within the radio group, Enter on
    // a focused button. True when the message was used up.
    bool PreTranslate(MSG& message);
    // Runs `handler` through the error handler the form was made with.
    void RunGuarded(const std::function<void()>& handler);

private:
    struct Control {
        std::string name;
        ControlKind kind;
        HWND handle = nullptr;
        int id = 0;
        bool hasBackground = false;
        COLORREF background = 0;
        ScopedGdiObject<HBRUSH> backgroundBrush;
        ScopedGdiObject<HBITMAP> picture;
        std::function<void()> onClick;
    };

    static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MemoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data);

    LRESULT HandleForm(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandlePanel(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(WPARAM wParam, LPARAM lParam);
    void DrawPicture(const DRAWITEMSTRUCT& item) const;
    void CreateControls(const FormSpec& spec, HINSTANCE instance);
    void UpdateRadioTabStops();

    Control& Find(ControlName name);
    const Control& Find(ControlName name) const;
    Control* FindById(int id);
    Control* FindByHandle(HWND handle);

    std::wstring title_;
    ErrorHandler onError_;
    int textHeight_ = 13;
    ScopedGdiObject<HFONT> font_;
    HWND panel_ = nullptr;
    HWND lastFocus_ = nullptr;
    bool main_ = false;
    bool busy_ = false;
    std::vector<Control> controls_;
    // Destroyed first (members go in reverse order): the window, before the
    // font and brushes of its controls and without reaching this object while
    // it goes; before it, the server lists that hang on its field.
    ScopedWindow window_;
    std::vector<std::unique_ptr<Win32SuggestionList>> lists_;
};

} // namespace tolvex::platform::win32
