// The REGEDIT4 reader against arbitrary bytes: it parses or refuses with
// HiveSyntaxError, nothing else; what it parses, the writer writes out so
// that reading it again gives the same hive, and writing that gives the same
// text.
#include "HiveReadsBack.h"
#include "platform/registry/posix/Hive.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace tolvex::platform::posix;

namespace {

constexpr const char* kTarget = "fuzz_hive";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Hive hive;
    try {
        hive = ParseHive(text);
    } catch (const HiveSyntaxError& error) {
        if (error.line() < 1) tolvex::fuzz::Fail(kTarget, "a refusal names no line", error.what());
        return 0;
    }
    const Hive again = tolvex::fuzz::CheckHiveReadsBack(kTarget, hive);
    const std::string written = SerialiseHive(hive);
    if (SerialiseHive(again) != written) {
        tolvex::fuzz::Fail(kTarget, "writing the hive read back gives another text", written);
    }
    return 0;
}
