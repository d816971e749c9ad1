#pragma once
// A field's drop-down list of suggestions: a list box in a popup owned by
// the form, never activated; the field keeps the focus and its keys drive it.
#include "platform/handles/win32/ScopedHandles.h"
#include "platform/toolkit/Suggestions.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace tolvex::platform::win32 {

class Win32SuggestionList {
public:
    using Opener = std::function<std::unique_ptr<SuggestionFeed>()>;
    // `guard` runs the opener through the form's error handler.
    using Guard = std::function<void(const std::function<void()>&)>;

    Win32SuggestionList(HWND field, Opener open, Guard guard);
    ~Win32SuggestionList();
    Win32SuggestionList(const Win32SuggestionList&) = delete;
    Win32SuggestionList& operator=(const Win32SuggestionList&) = delete;

    // The list box's property holding the field it belongs to.
    static constexpr const wchar_t* kFieldProperty = L"Tolvex.SuggestionField";

    // The list box, for tests: hidden while closed. Each row is the text,
    // a tab and the detail; the status line comes last.
    HWND Popup() const { return popup_; }

private:
    static LRESULT CALLBACK FieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);
    static LRESULT CALLBACK PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);
    LRESULT HandleField(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool IsOpen() const { return feed_ != nullptr; }
    void Open();
    void Close();
    void Poll();
    void Rebuild();
    void Append();
    void Rewrite(std::size_t index);
    std::wstring RowText(std::size_t index);
    void Place();
    void Move(int step);
    void Choose(int row);

    HWND field_;
    ScopedWindow popup_;
    Opener open_;
    Guard guard_;
    std::unique_ptr<SuggestionFeed> feed_;
    bool filtering_ = false;
    bool closing_ = false;
    std::size_t listed_ = 0; // the feed's items already looked at
    int nameWidth_ = 0;      // pixels the names may take, set as the list opens
    int detailWidth_ = 0;    // the widest detail listed, in pixels
};

} // namespace tolvex::platform::win32
