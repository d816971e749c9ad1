// The REGEDIT4 reader against arbitrary bytes: it parses or refuses with
// HiveSyntaxError, nothing else. It refuses exactly the texts the
// independent model refuses, naming the same line; what it parses holds
// what the model makes of the text. The writer writes that out so that
// reading it again gives the same hive, and writing that the same text.
#include "HiveMatchesModel.h"
#include "HiveReadsBack.h"
#include "models/HiveModel.h"
#include "formats/reg/Hive.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace tolvex::formats;

namespace {

constexpr const char* kTarget = "fuzz_hive";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The model reads texts of the code page; a UTF-16 file is only read,
    // written and read back.
    const bool utf16 = text.starts_with("\xFF\xFE");
    const tolvex::model::RegText expected = tolvex::model::ReadRegText(text);
    Hive hive;
    try {
        hive = ParseHive(text);
    } catch (const HiveSyntaxError& error) {
        if (utf16) return 0;
        if (expected.model) tolvex::fuzz::Fail(kTarget, "a text the model reads was refused", error.what());
        if (error.line() != expected.badLine) {
            tolvex::fuzz::Fail(kTarget, "a refusal names another line than the model",
                               std::string(error.what()) + " (model: line " + std::to_string(expected.badLine) + ")");
        }
        return 0;
    }
    if (utf16) {
        const Hive again = tolvex::fuzz::CheckHiveReadsBack(kTarget, hive);
        if (SerialiseHive(again) != SerialiseHive(hive))
            tolvex::fuzz::Fail(kTarget, "writing the hive read back gives another text");
        return 0;
    }
    if (!expected.model) {
        tolvex::fuzz::Fail(kTarget, "a text the model refuses was read",
                           "model: line " + std::to_string(expected.badLine));
    }
    tolvex::fuzz::CheckHiveMatchesModel(kTarget, hive, *expected.model);
    tolvex::fuzz::CheckExportOrder(kTarget, hive, *expected.model);
    const Hive again = tolvex::fuzz::CheckHiveReadsBack(kTarget, hive);
    const std::string written = SerialiseHive(hive);
    if (SerialiseHive(again) != written) {
        tolvex::fuzz::Fail(kTarget, "writing the hive read back gives another text", written);
    }
    return 0;
}
