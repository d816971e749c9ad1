// The REGEDIT4 reader against arbitrary bytes: it parses or refuses with
// HiveSyntaxError, nothing else; what it parses, the writer writes out so
// that reading it again gives the same hive, and writing that gives the same
// text.
#include "platform/registry/posix/Hive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tolvex::platform::posix;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz_hive: %s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Hive hive;
    try {
        hive = ParseHive(text);
    } catch (const HiveSyntaxError& error) {
        if (error.line() < 1) Fail("a refusal names no line", error.what());
        return 0;
    }
    const std::string written = SerialiseHive(hive);
    Hive again;
    try {
        again = ParseHive(written);
    } catch (const HiveSyntaxError& error) {
        Fail("the reader refuses what the writer wrote", std::string(error.what()) + "\n" + written);
    }
    if (!(again == hive)) Fail("the hive read back differs from the one written", written);
    if (SerialiseHive(again) != written) Fail("writing the hive read back gives another text", written);
    return 0;
}
