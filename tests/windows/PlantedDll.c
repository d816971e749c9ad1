/* A DLL that an attacker might leave beside the program as odbc32.dll or
   msimg32.dll. It leaves a mark file beside itself ("<its path>.loaded")
   when a process loads it, and exports the names a program would import
   from those DLLs, so that the loader takes it for them. */
#include <windows.h>

/* What every export runs (PlantedDll.def names them all). */
int PlantedCall(void);
int PlantedCall(void) { return -1; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        WCHAR path[MAX_PATH + 8];
        const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcpyW(path + length, L".loaded");
            const HANDLE mark = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
        }
    }
    return TRUE;
}
