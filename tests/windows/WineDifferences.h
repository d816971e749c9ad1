#pragma once
// Where Wine's profile functions and reg.exe are known to differ from
// Windows, and so from the engines, which follow Windows. The comparison of
// the engines with the system (FormatsCompareTest.cpp) lets a difference
// pass only when one row here recognises it; each row names the Windows
// behaviour and where Wine's own tests mark the place (todo_wine, broken).
#include <string_view>

namespace tolvex::windows_tests {

// One difference seen between the engine and the system, as the matchers
// below get it.
struct Difference {
    bool profile;             // a profile read, else a registry one
    std::string_view file;    // the whole file's bytes
    std::string_view where;   // section/key, or key path and value name
    std::string_view section; // the profile section asked for
    std::string_view engine;  // what the engine read ("" and engineFound false: nothing)
    std::string_view system;  // what the system read
    bool engineFound = true;
    bool systemFound = true;
};

struct KnownWineDifference {
    std::string_view kind;
    std::string_view recognised; // how the matcher recognises it
    std::string_view windows;    // what Windows does, as the engine does
    std::string_view source;     // where Wine's tests mark it
    bool (*matches)(const Difference&);
};

inline constexpr KnownWineDifference kKnownWineDifferences[] = {
    {"profile: the section named \"\"",
     "a read of section \"\" (a \"[]\" line, or a \"[\" line without \"]\" whose name is blank)",
     "\"[]\" opens a section named \"\" like any other, and the lines before the first section belong to none",
     "Wine's dlls/kernel32/tests/profile.c, test_profile_string: GetPrivateProfileStringW with an empty section "
     "name on a file holding both lines before any section and a \"[]\" section, marked todo_wine",
     [](const Difference& d) { return d.profile && d.section.empty(); }},
};

} // namespace tolvex::windows_tests
