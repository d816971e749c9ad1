#include "platform/libraries/win32/SystemLibrary.h"

#include <string>

namespace tolvex::platform::win32 {

namespace {

// Windows 7 has these only with its update KB2533623: looked up, not
// imported, so that the program still starts without it.
template <typename Function>
Function Kernel32Function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

} // namespace

void RestrictLibrarySearchToSystem() {
    using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
    const auto setDefault = Kernel32Function<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
    if (setDefault == nullptr || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        // Without it, at least the current folder leaves the search; the
        // executable's folder stays, which is why LoadSystemLibrary never
        // relies on the search.
        SetDllDirectoryW(L"");
    }
    // The system's own DLLs load msimg32 by name when they first draw (the
    // theming does), and not every loader follows the default directories
    // for such a delayed import. A DLL already loaded is found by its name
    // and never looked for again: load the system's copy now, for good.
    LoadSystemLibrary(L"msimg32.dll");
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    // A system without the search flags: the full path, and the DLL's own
    // dependencies looked for beside it first.
    std::wstring path(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size()) return nullptr;
    path.resize(length);
    path += L'\\';
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace tolvex::platform::win32
