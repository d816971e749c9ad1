#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/errors/CauseLog.h"
#include "platform/libraries/win32/SystemLibrary.h"
#include "platform/toolkit/Texts.h"
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/win32/Win32Form.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>

namespace tolvex::platform {

namespace {

// The executable's file name, without its folder.
std::wstring ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L"";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

struct Application::Impl {
    HINSTANCE instance = nullptr;
    bool comInitialised = false;
    std::string title;      // ANSI bytes
    std::wstring wideTitle; // for the captions of message boxes
    HWND mainWindow = nullptr;
};

Application::Application(int&, char**) : impl_(std::make_unique<Impl>()) {
    // Before COM, the common controls or a file dialog load anything: no
    // DLL is to come from the program's folder, which may be Downloads.
    win32::RestrictLibrarySearchToSystem();
    impl_->instance = GetModuleHandleW(nullptr);
    // Single-threaded apartment on the user-interface thread, as the file
    // dialog and the database components expect.
    impl_->comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    const std::wstring file = ModuleFileName();
    try {
        impl_->title = ApplicationTitle(platform::Utf16ToAnsi(std::u16string(file.begin(), file.end())));
        const std::u16string wide = platform::AnsiToUtf16(impl_->title);
        impl_->wideTitle.assign(wide.begin(), wide.end());
    } catch (const Error&) {
        // A name the ANSI code page cannot spell: the same rule on the
        // UTF-16 name, for the captions.
        const std::u16string title = ApplicationTitle(std::u16string(file.begin(), file.end()));
        impl_->wideTitle.assign(title.begin(), title.end());
        impl_->title.clear();
    }
}

Application::~Application() {
    if (impl_->comInitialised) CoUninitialize();
}

std::string Application::Title() const { return impl_->title; }

std::unique_ptr<Form> Application::CreateForm(const FormSpec& spec) {
    return std::make_unique<win32::Win32Form>(spec, impl_->instance, impl_->wideTitle,
                                              [this](const std::exception& error) { HandleException(error); });
}

int Application::Run(Form& mainForm, const std::function<void()>& onCreate) {
    auto& form = dynamic_cast<win32::Win32Form&>(mainForm);
    form.MakeMain();
    impl_->mainWindow = form.Handle();
    form.RunGuarded(onCreate);
    form.Show();

    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) break;
        if (form.PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    impl_->mainWindow = nullptr;
    return got == -1 ? 1 : static_cast<int>(message.wParam);
}

void Application::HandleException(const std::exception& error) {
    if (const auto* known = dynamic_cast<const Error*>(&error)) WriteCause(known->Cause());
    const std::u16string text = platform::AnsiToUtf16(ErrorBoxText(error.what()));
    // Before the window is shown (an error while loading the stores) the box
    // stands alone.
    const HWND owner = impl_->mainWindow && IsWindowVisible(impl_->mainWindow) ? impl_->mainWindow : nullptr;
    MessageBoxW(owner, std::wstring(text.begin(), text.end()).c_str(), impl_->wideTitle.c_str(), MB_OK | MB_ICONSTOP);
}

} // namespace tolvex::platform
