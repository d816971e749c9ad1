#include "platform/toolkit/win32/Win32SuggestionList.h"

#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/toolkit/win32/Win32Form.h"
#include "platform/toolkit/win32/WideText.h"

#include <commctrl.h>

#include <algorithm>

namespace tolvex::platform::win32 {

namespace {

constexpr UINT_PTR kSubclassId = 20;
constexpr UINT_PTR kPollTimer = 20;
constexpr int kVisibleRows = 10;
// A list box row costs tens of microseconds to add (about 0.1 ms under
// Wine): so many in one tick keep each tick short whatever arrived at once.
constexpr std::size_t kRowsPerTick = 64;

std::string FieldText(HWND field) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return platform::Utf16ToAnsiLossy(Utf16(text));
}

// How wide TEXT is in the list's font, in pixels.
int TextWidth(HWND list, std::wstring_view text) {
    const HDC dc = GetDC(list);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    return size.cx;
}

// TEXT cut in its middle to WIDTH pixels, where host and instance both
// still show: as many characters kept at each end as fit around the "…".
std::wstring ElidedInTheMiddle(HWND list, const std::wstring& text, int width) {
    if (TextWidth(list, text) <= width) return text;
    const auto cut = [&text](std::size_t kept) {
        return text.substr(0, (kept + 1) / 2) + L"\u2026" + text.substr(text.size() - kept / 2);
    };
    std::size_t low = 0;
    std::size_t high = text.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (TextWidth(list, cut(middle)) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return cut(low);
}

// The messages after which the field's text may have changed by the
// operator's hand.
bool MayEdit(UINT message) {
    return message == WM_CHAR || message == WM_KEYDOWN || message == WM_PASTE || message == WM_CUT ||
           message == WM_CLEAR || message == WM_UNDO;
}

} // namespace

Win32SuggestionList::Win32SuggestionList(HWND field, Opener open, Guard guard)
    : field_(field),
      open_(std::move(open)),
      guard_(std::move(guard)) {
    // A list box as a popup owned by the form: it may reach past the form's
    // edge, stays above it, and, never activated, leaves the focus in the field.
    popup_.Reset(
        CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"LISTBOX", L"",
                        WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT, 0, 0,
                        10, 10, GetAncestor(field, GA_ROOT), nullptr,
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(field, GWLP_HINSTANCE)), nullptr));
    if (!popup_) throw Error("The list cannot be created (error " + std::to_string(GetLastError()) + ")");
    SendMessageW(popup_, WM_SETFONT, SendMessageW(field, WM_GETFONT, 0, 0), FALSE);
    // Whose list it is, for whoever looks at the form's windows from outside
    // (accessibility tools, tests): a form has a list for more than one field.
    SetPropW(popup_, kFieldProperty, field);
    SetWindowSubclass(popup_, &Win32SuggestionList::PopupProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(field_, &Win32SuggestionList::FieldProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

Win32SuggestionList::~Win32SuggestionList() {
    if (IsWindow(field_)) {
        KillTimer(field_, kPollTimer);
        RemoveWindowSubclass(field_, &Win32SuggestionList::FieldProc, kSubclassId);
    }
    // The popup goes with its owner if that went first; otherwise it is
    // destroyed after this, without its subclass.
    if (IsWindow(popup_)) {
        RemovePropW(popup_, kFieldProperty);
        RemoveWindowSubclass(popup_, &Win32SuggestionList::PopupProc, kSubclassId);
    } else {
        popup_.Release();
    }
}

LRESULT CALLBACK Win32SuggestionList::FieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                DWORD_PTR data) {
    return reinterpret_cast<Win32SuggestionList*>(data)->HandleField(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32SuggestionList::PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                DWORD_PTR data) {
    auto* list = reinterpret_cast<Win32SuggestionList*>(data);
    switch (message) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_LBUTTONDOWN: {
        // Chosen here rather than by the list box, which would take the focus.
        const LRESULT hit = SendMessageW(window, LB_ITEMFROMPOINT, 0, lParam);
        if (HIWORD(hit) == 0) list->Choose(LOWORD(hit));
        return 0;
    }
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: return 0;
    default: return DefSubclassProc(window, message, wParam, lParam);
    }
}

LRESULT Win32SuggestionList::HandleField(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    switch (message) {
    case WM_GETDLGCODE:
        // While the list is open, Enter and Escape are the list's, not the
        // dialog manager's.
        if (IsOpen()) return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTALLKEYS;
        break;
    case WM_SYSKEYDOWN:
        // The message itself says whether Alt was down (its context code).
        if (wParam == VK_DOWN && (lParam & (1 << 29)) && !control && !shift) {
            if (!IsOpen()) Open();
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (!IsOpen()) {
            if ((wParam == VK_DOWN || wParam == VK_F4) && !alt && !control && !shift) {
                Open();
                return 0;
            }
            break;
        }
        switch (wParam) {
        case VK_DOWN: Move(1); return 0;
        case VK_UP: Move(-1); return 0;
        case VK_RETURN: {
            const LRESULT row = SendMessageW(popup_, LB_GETCURSEL, 0, 0);
            if (row != LB_ERR) Choose(static_cast<int>(row));
            return 0;
        }
        case VK_ESCAPE:
        case VK_F4: Close(); return 0;
        default: break;
        }
        break;
    case WM_CHAR:
        // The character messages of the keys the list used.
        if (IsOpen() && (wParam == L'\r' || wParam == 0x1B)) return 0;
        break;
    case WM_TIMER:
        if (wParam == kPollTimer) {
            Poll();
            return 0;
        }
        break;
    case WM_KILLFOCUS:
    case WM_DESTROY: Close(); break;
    default: break;
    }
    if (!IsOpen() || !MayEdit(message)) return DefSubclassProc(window, message, wParam, lParam);
    const std::string before = FieldText(window);
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (IsOpen() && FieldText(window) != before) {
        filtering_ = true;
        Rebuild();
    }
    return result;
}

void Win32SuggestionList::Open() {
    std::unique_ptr<SuggestionFeed> feed;
    guard_([&] { feed = open_(); });
    if (!feed) return;
    feed_ = std::move(feed);
    filtering_ = false;
    // The poll timer's message, posted at once from the feed's thread.
    feed_->OnReady([field = field_] { PostMessageW(field, WM_TIMER, kPollTimer, 0); });
    // The names' column: half as wide again as the field; a longer name
    // gives way in its middle. One tab stop puts the details after it, in
    // quarters of the font's average character width as the list box counts.
    RECT field{};
    GetWindowRect(field_, &field);
    nameWidth_ = (field.right - field.left) * 3 / 2;
    detailWidth_ = 0;
    const int averageChar = (TextWidth(popup_, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
    int tabStop = std::max(1, (nameWidth_ + averageChar) * 4 / std::max(1, averageChar));
    SendMessageW(popup_, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
    feed_->Update();
    Rebuild();
    Place();
    ShowWindow(popup_, SW_SHOWNOACTIVATE);
    if (!feed_->Finished()) SetTimer(field_, kPollTimer, kSuggestionPollMs, nullptr);
}

// Under the field, wide enough for names and details, and on the screen
// the field is on: moved left, or above the field, where it would run past
// its edge, and narrowed only where the screen is narrower.
void Win32SuggestionList::Place() {
    RECT field{};
    GetWindowRect(field_, &field);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(field_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& screen = monitor.rcWork;
    const int rowHeight = static_cast<int>(SendMessageW(popup_, LB_GETITEMHEIGHT, 0, 0));
    const int frame = 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXVSCROLL);
    const int averageChar = TextWidth(popup_, L"x");
    const int wanted = std::max<int>((field.right - field.left) * 5 / 2,
                                     nameWidth_ + averageChar * 2 + detailWidth_ + frame + averageChar);
    const int width = std::min<int>(wanted, screen.right - screen.left);
    const int height = std::min<int>(rowHeight * kVisibleRows + 4, screen.bottom - screen.top);
    const int left = std::clamp<int>(field.left, screen.left, screen.right - width);
    const int top =
        field.bottom + height <= screen.bottom ? field.bottom : std::max<int>(screen.top, field.top - height);
    RECT now{};
    GetWindowRect(popup_, &now);
    if (now.left == left && now.top == top && now.right - now.left == width && now.bottom - now.top == height) return;
    SetWindowPos(popup_, HWND_TOP, left, top, width, height, SWP_NOACTIVATE);
}

void Win32SuggestionList::Close() {
    if (closing_ || !feed_) return;
    closing_ = true;
    KillTimer(field_, kPollTimer);
    ShowWindow(popup_, SW_HIDE);
    SendMessageW(popup_, LB_RESETCONTENT, 0, 0);
    feed_.reset(); // stops the query
    closing_ = false;
}

void Win32SuggestionList::Poll() {
    if (!feed_) return;
    const bool changed = feed_->Update();
    if (changed || feed_->Finished() || listed_ < feed_->Items().size()) Append();
    if (feed_->Finished() && listed_ == feed_->Items().size()) KillTimer(field_, kPollTimer);
}

// Every row anew: when the list opens and when the operator's typing
// changes which items it shows.
void Win32SuggestionList::Rebuild() {
    const LRESULT selected = SendMessageW(popup_, LB_GETCURSEL, 0, 0);
    const LRESULT kept = selected == LB_ERR ? LB_ERR : SendMessageW(popup_, LB_GETITEMDATA, selected, 0);
    SendMessageW(popup_, WM_SETREDRAW, FALSE, 0);
    SendMessageW(popup_, LB_RESETCONTENT, 0, 0);
    listed_ = 0;
    const std::wstring status = FromGbk(feed_->Status());
    SendMessageW(popup_, LB_SETITEMDATA,
                 SendMessageW(popup_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(status.c_str())),
                 static_cast<LPARAM>(-1));
    Append();
    if (kept != LB_ERR && kept >= 0) {
        const int rows = static_cast<int>(SendMessageW(popup_, LB_GETCOUNT, 0, 0)) - 1;
        for (int row = 0; row < rows; ++row) {
            if (SendMessageW(popup_, LB_GETITEMDATA, row, 0) != kept) continue;
            SendMessageW(popup_, LB_SETCURSEL, row, 0);
            break;
        }
    }
    SendMessageW(popup_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(popup_, nullptr, TRUE);
}

// Rows for the items that came since the last call, before the status
// line, which is written again: the work is what arrived, whatever the list
// already holds, and at most kRowsPerTick rows; the timer brings the rest.
void Win32SuggestionList::Append() {
    const auto& items = feed_->Items();
    for (const std::size_t index : feed_->Changed()) {
        if (index < listed_) Rewrite(index);
    }
    const std::string typed = filtering_ ? FieldText(field_) : std::string();
    auto fresh = MatchingSuggestions(items, typed, listed_);
    if (fresh.size() > kRowsPerTick) {
        listed_ = fresh[kRowsPerTick];
        fresh.resize(kRowsPerTick);
        SetTimer(field_, kPollTimer, kSuggestionPollMs, nullptr);
    } else {
        listed_ = items.size();
    }
    SendMessageW(popup_, WM_SETREDRAW, FALSE, 0);
    // Room for them at once rather than as each comes.
    SendMessageW(popup_, LB_INITSTORAGE, fresh.size(), fresh.size() * 64 * sizeof(wchar_t));
    const LRESULT statusAt = SendMessageW(popup_, LB_GETCOUNT, 0, 0) - 1;
    WPARAM at = static_cast<WPARAM>(statusAt);
    for (const std::size_t index : fresh) {
        const std::wstring row = RowText(index);
        const LRESULT added = SendMessageW(popup_, LB_INSERTSTRING, at++, reinterpret_cast<LPARAM>(row.c_str()));
        SendMessageW(popup_, LB_SETITEMDATA, added, static_cast<LPARAM>(index));
    }
    const LRESULT last = SendMessageW(popup_, LB_GETCOUNT, 0, 0) - 1;
    SendMessageW(popup_, LB_DELETESTRING, last, 0);
    const std::wstring status = FromGbk(feed_->Status());
    SendMessageW(popup_, LB_SETITEMDATA,
                 SendMessageW(popup_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(status.c_str())),
                 static_cast<LPARAM>(-1));
    SendMessageW(popup_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(popup_, nullptr, TRUE);
    if (IsWindowVisible(popup_)) Place();
}

// The row of item INDEX: its name, a tab and its detail. The name is the
// operator's or the server's (the code page); the detail holds the
// program's own words (GBK). The widest detail so far is kept for Place.
std::wstring Win32SuggestionList::RowText(std::size_t index) {
    const Suggestion& item = feed_->Items()[index];
    const std::wstring detail = FromGbk(item.detail);
    detailWidth_ = std::max(detailWidth_, TextWidth(popup_, detail));
    const std::u16string name = item.unchoosable.empty() ? platform::AnsiToUtf16(item.text) : item.unchoosable;
    return ElidedInTheMiddle(popup_, Wide(name), nameWidth_) + L"\t" + detail;
}

// A listed item whose detail changed: its row, found by halving, since the
// rows keep the items' order, is written again in its place.
void Win32SuggestionList::Rewrite(std::size_t index) {
    const int rows = static_cast<int>(SendMessageW(popup_, LB_GETCOUNT, 0, 0)) - 1; // the status line is no item's
    int low = 0;
    int high = rows;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (static_cast<std::size_t>(SendMessageW(popup_, LB_GETITEMDATA, middle, 0)) < index) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == rows || static_cast<std::size_t>(SendMessageW(popup_, LB_GETITEMDATA, low, 0)) != index)
        return; // filtered out
    const LRESULT selected = SendMessageW(popup_, LB_GETCURSEL, 0, 0);
    const std::wstring row = RowText(index);
    SendMessageW(popup_, LB_DELETESTRING, low, 0);
    SendMessageW(popup_, LB_INSERTSTRING, low, reinterpret_cast<LPARAM>(row.c_str()));
    SendMessageW(popup_, LB_SETITEMDATA, low, static_cast<LPARAM>(index));
    if (selected == low) SendMessageW(popup_, LB_SETCURSEL, low, 0);
}

void Win32SuggestionList::Move(int step) {
    const int rows = static_cast<int>(SendMessageW(popup_, LB_GETCOUNT, 0, 0)) - 1; // the status line is never chosen
    if (rows <= 0) return;
    const LRESULT selected = SendMessageW(popup_, LB_GETCURSEL, 0, 0);
    const int at = selected == LB_ERR ? (step > 0 ? -1 : rows) : static_cast<int>(selected);
    SendMessageW(popup_, LB_SETCURSEL, std::clamp(at + step, 0, rows - 1), 0);
}

void Win32SuggestionList::Choose(int row) {
    if (!feed_) return;
    const LRESULT index = SendMessageW(popup_, LB_GETITEMDATA, row, 0);
    if (index == LB_ERR || index < 0 || static_cast<std::size_t>(index) >= feed_->Items().size()) return;
    if (!feed_->Items()[static_cast<std::size_t>(index)].unchoosable.empty()) return; // its detail says why
    const std::wstring text = Wide(platform::AnsiToUtf16(feed_->Items()[static_cast<std::size_t>(index)].text));
    Close();
    SetWindowTextW(field_, text.c_str());
    SendMessageW(field_, EM_SETSEL, text.size(), text.size());
    SetFocus(field_);
}

} // namespace tolvex::platform::win32
