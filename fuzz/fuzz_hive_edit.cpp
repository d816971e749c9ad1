// The REGEDIT4 writer against hives built by arbitrary edits: keys added and
// deleted, values of any type and data set and removed, with the names the
// registry layer lets through. Whatever the model holds, its text must read
// back as the same model. The edits go to the independent model too, and
// the hive must hold what the model holds. Paths come as the registry layer
// lets them through, long ones too: what it lets through must read back.
#include "HiveMatchesModel.h"
#include "HiveReadsBack.h"
#include "models/HiveModel.h"
#include "formats/reg/Hive.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

using namespace tolvex::platform;
using namespace tolvex::formats;

namespace {

// Long enough for a path past the registry's limits (513 levels, or a name
// of 256 characters), which NormaliseKeyPath must refuse as the reader does.
constexpr std::size_t kLongestPath = 1100;

constexpr std::uint32_t kTypes[] = {kRegNone, kRegSz, kRegExpandSz, kRegBinary, kRegDword, kRegMultiSz, kRegQword};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Hive hive;
    tolvex::model::RegModel model;
    std::string current; // the key the value edits go to
    hive.AddKey(current);
    model.Add(current);
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: { // add a key and make it current
            const auto path = NormaliseKeyPath(input.ConsumeRandomLengthString(kLongestPath));
            if (!path) break;
            current = hive.AddKey(*path).path;
            model.Add(*path);
            break;
        }
        case 1: { // delete a key (never the root)
            const auto path = NormaliseKeyPath(input.ConsumeRandomLengthString(kLongestPath));
            if (!path || path->empty()) break;
            hive.DeleteKey(*path);
            model.Delete(*path);
            if (!model.Find(current)) {
                current = hive.AddKey("").path;
                model.Add("");
            }
            break;
        }
        case 2: { // a string value, as the registry layer writes it
            std::string name = input.ConsumeRandomLengthString(32);
            if (!IsWritableName(name)) break;
            std::string text = input.ConsumeRandomLengthString(128);
            text += '\0';
            tolvex::model::RegModel::Set(*model.Find(current), name, kRegSz, text);
            hive.FindKey(current)->SetValue(name, kRegSz, std::move(text));
            break;
        }
        case 3: { // any type, any bytes
            std::string name = input.ConsumeRandomLengthString(32);
            if (!IsWritableName(name)) break;
            const std::uint32_t type =
                input.ConsumeBool() ? input.PickValueInArray(kTypes) : input.ConsumeIntegral<std::uint32_t>();
            std::string bytes = input.ConsumeRandomLengthString(256);
            // An import ends expandable and multi-strings with a NUL, so the
            // file holds none without one; the program writes none.
            if ((type == kRegExpandSz || type == kRegMultiSz) && !bytes.empty() && bytes.back() != '\0') bytes += '\0';
            tolvex::model::RegModel::Set(*model.Find(current), name, type, bytes);
            hive.FindKey(current)->SetValue(name, type, std::move(bytes));
            break;
        }
        case 4: {
            const std::string name = input.ConsumeRandomLengthString(32);
            tolvex::model::RegModel::Remove(*model.Find(current), name);
            hive.FindKey(current)->RemoveValue(name);
            break;
        }
        }
    }

    tolvex::fuzz::CheckHiveMatchesModel("fuzz_hive_edit", hive, model);
    tolvex::fuzz::CheckExportOrder("fuzz_hive_edit", hive, model);
    tolvex::fuzz::CheckHiveReadsBack("fuzz_hive_edit", hive);
    return 0;
}
