#pragma once
// Both stores seen from the fault tests: where the file is, a file seeded
// with entries of other programs, and the exact bytes the file holds after a
// complete save of a given set.
#include "FaultSets.h"
#include "support/TempFolder.h"

#include "formats/ini/IniDocument.h"
#include "formats/reg/Hive.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tolvex::faults {

enum class Store { Ini, Registry };

inline const char* Name(Store store) { return store == Store::Ini ? "ini" : "registry"; }
inline void PrintTo(Store store, std::ostream* out) { *out << Name(store); }

// The stores of the test under `root`: sysconfig.ini in root/system, the
// hive in root/config/tolvex. The folders are made when `makeFolders`.
class StoreFiles {
public:
    StoreFiles(Store store, const std::filesystem::path& root)
        : store_(store),
          systemDir_("TOLVEX_SYSTEM_DIR", (root / "system").string()),
          configHome_("XDG_CONFIG_HOME", (root / "config").string()),
          folder_(store == Store::Ini ? root / "system" : root / "config" / "tolvex"),
          file_(folder_ / (store == Store::Ini ? "sysconfig.ini" : "HKEY_CURRENT_USER.reg")) {}

    Store store() const { return store_; }
    const std::filesystem::path& Folder() const { return folder_; }
    const std::filesystem::path& File() const { return file_; }

    void Save(const SetId& id) const {
        if (store_ == Store::Ini) {
            SaveToIniFile(SetFor(id));
        } else {
            SaveToRegistry(SetFor(id));
        }
    }

    // Fills the store with entries of other programs, `size` of them, and
    // then, when `withSet`, with the set {0, 0}; the result is the base
    // every later complete save only changes the six entries of. Without the
    // set the hive has no key \Software\Tolvex.
    void Seed(int size, bool withSet = true) {
        foreign_ = size;
        std::filesystem::create_directories(folder_);
        test::WriteBytes(file_, store_ == Store::Ini ? ForeignIni(size) : ForeignHive(size, withSet));
        if (withSet) Save({0, 0});
        seed_ = test::ReadBytes(file_);
    }

    const std::string& Seeded() const { return seed_; }

    // The file after a complete save of `id` over the seeded one.
    std::string Expected(const SetId& id) const {
        if (store_ == Store::Ini) {
            const auto writes = IniWritesFor(SetFor(id));
            return formats::ApplyIniWrites(seed_, writes);
        }
        formats::Hive hive = formats::ParseHive(seed_);
        SetRegistryValues(*hive.FindKey(kRegistryKey), SetFor(id));
        return formats::SerialiseHive(hive);
    }

    // What became of the seeded entries of other programs in `bytes`: empty
    // when every one of them reads as it was seeded.
    std::string ForeignChanges(const std::string& bytes) const {
        std::string changes;
        if (store_ == Store::Ini) {
            const formats::IniReader seeded(seed_);
            const formats::IniReader now(bytes);
            const auto compare = [&](const std::string& section, const std::string& key) {
                if (seeded.Find(section, key) != now.Find(section, key)) changes += "[" + section + "] " + key + "; ";
            };
            compare(std::string(text::kSectionServer), "port");
            for (int i = 0; i < foreign_; ++i) {
                for (const char* key : {"name", "quoted", "\xCA\xFD\xBE\xDD"})
                    compare("Foreign " + std::to_string(i), key);
            }
            return changes;
        }
        const formats::Hive seeded = formats::ParseHive(seed_);
        const formats::Hive now = formats::ParseHive(bytes);
        for (const auto& key : seeded.Keys()) {
            const formats::HiveKey* found = now.FindKey(key.path);
            if (key.path == kRegistryKey && key.FindValue("extra")) {
                const formats::HiveValue* extra = found ? found->FindValue("extra") : nullptr;
                if (!extra || *extra != *key.FindValue("extra")) changes += key.path + " extra; ";
            } else if (!found || *found != key) {
                changes += key.path + "; ";
            }
        }
        return changes;
    }

    // Files in the store's folder other than the store's own.
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path() != file_) names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    // Sections of other programs around the store's own, one of them with a
    // key of its own in a section the store writes to.
    static std::string ForeignIni(int sections) {
        std::string text =
            "; written by other programs\r\n[" + std::string(text::kSectionServer) + "]\r\nport=1433\r\n";
        for (int i = 0; i < sections; ++i) {
            const std::string n = std::to_string(i);
            text += "[Foreign " + n + "]\r\nname=value " + n + " " + std::string(60, 'x') + "\r\n";
            text += "quoted=\" kept " + n + " \"\r\n\xCA\xFD\xBE\xDD=\xD6\xB5" + n + "\r\n\r\n";
        }
        return text;
    }

    // Keys of other programs, with values of every kind, and a value of
    // another program in the store's own key.
    static std::string ForeignHive(int keys, bool withStoreKey) {
        std::string text = "REGEDIT4\r\n";
        if (withStoreKey) text += "\r\n[HKEY_CURRENT_USER\\Software\\Tolvex]\r\n\"extra\"=\"kept\"\r\n";
        for (int i = 0; i < keys; ++i) {
            const std::string n = std::to_string(i);
            text += "\r\n[HKEY_CURRENT_USER\\Software\\Foreign\\Key " + n + "]\r\n";
            text += "\"name\"=\"value " + n + " " + std::string(60, 'x') + "\"\r\n";
            text += "\"count\"=dword:0000002a\r\n\"bytes\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\r\n";
            text += "\"\xCA\xFD\xBE\xDD\"=\"\xD6\xB5" + n + "\"\r\n";
        }
        return text + "\r\n";
    }

    Store store_;
    test::ScopedEnv systemDir_;
    test::ScopedEnv configHome_;
    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::string seed_;
    int foreign_ = 0;
};

} // namespace tolvex::faults
