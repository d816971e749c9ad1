#pragma once
// The property both hive targets check: the text the writer makes of a hive
// reads back as the same hive.
#include "formats/reg/Hive.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tolvex::fuzz {

// Names the broken property, with what shows it, and stops the run so the
// fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* target, const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s: %s\n%s\n", target, what, detail.c_str());
    std::abort();
}

// Returns the hive read back from the text written.
inline formats::Hive CheckHiveReadsBack(const char* target, const formats::Hive& hive) {
    using namespace formats;
    const std::string written = SerialiseHive(hive);
    Hive again;
    try {
        again = ParseHive(written);
    } catch (const HiveSyntaxError& error) {
        Fail(target, "the reader refuses what the writer wrote", std::string(error.what()) + "\n" + written);
    }
    if (!(again == hive)) Fail(target, "the hive read back differs from the one written", written);
    return again;
}

} // namespace tolvex::fuzz
