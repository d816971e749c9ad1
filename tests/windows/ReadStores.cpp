// Prints what the two stores hold, read through Windows' own functions, for
// the end-to-end tests of the program: one line "registry NAME=VALUE" per
// value of HKEY_CURRENT_USER\Software\Tolvex, then one line
// "ini [SECTION] KEY=VALUE" per entry of the system file. Bytes as stored
// (code page 936); the caller converts.
#include "platform/sysdir/SystemFile.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintRegistry() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tolvex", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[4096];
        DWORD nameLength = sizeof name, dataLength = sizeof data - 1, type = 0;
        if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
        data[dataLength] = 0; // a value stored without its NUL
        std::printf("registry %s=%s\n", name, type == REG_SZ ? reinterpret_cast<char*>(data) : "(not REG_SZ)");
    }
    RegCloseKey(key);
}

// A list of NUL-ended strings, ended by an empty one.
std::vector<std::string> Split(const std::vector<char>& list) {
    std::vector<std::string> items;
    for (const char* item = list.data(); *item; item += items.back().size() + 1) items.emplace_back(item);
    return items;
}

void PrintIni() {
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::string path = std::string(folder) + "\\" + std::string(tolvex::platform::kSystemFileName);
    std::vector<char> sections(1 << 16), entries(1 << 16);
    GetPrivateProfileSectionNamesA(sections.data(), static_cast<DWORD>(sections.size()), path.c_str());
    for (const std::string& section : Split(sections)) {
        GetPrivateProfileSectionA(section.c_str(), entries.data(), static_cast<DWORD>(entries.size()), path.c_str());
        for (const std::string& entry : Split(entries)) std::printf("ini [%s] %s\n", section.c_str(), entry.c_str());
    }
}

} // namespace

int main() {
    PrintRegistry();
    PrintIni();
    return 0;
}
