#pragma once
// Windows looks for a DLL named without a folder in the executable's own
// folder first. A user who runs the program from Downloads would load any
// DLL of that name a web page left there; these functions keep every load
// to the system folder.
#include <windows.h>

namespace tolvex::platform::win32 {

// From now on, every DLL this process loads by name (its own loads and
// those of the system's DLLs, the ODBC driver manager's included) is looked
// for in the system folder alone, and msimg32, which the system's DLLs load
// lazily, is the system's copy. Call first thing in the program, before
// anything loads a DLL.
void RestrictLibrarySearchToSystem();

// Loads NAME (e.g. L"odbc32.dll") from the system folder, never from the
// executable's or the current one. Null on failure, GetLastError set.
HMODULE LoadSystemLibrary(const wchar_t* name);

} // namespace tolvex::platform::win32
