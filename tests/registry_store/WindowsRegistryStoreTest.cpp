// The registry store on the real (Wine) registry of the test run's prefix:
// the shared cases, with values set up and inspected through the registry
// functions directly, and a key name longer than the registry allows.
#include "stores/RegistryStoreCases.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h> // after windows.h, which it needs

#include <set>

namespace tolvex::test {
namespace {

bool KeyExists(const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class WindowsRegistry {
public:
    WindowsRegistry() { Reset(); }
    ~WindowsRegistry() { Reset(); }

    // Takes away the key and whatever this fixture planted elsewhere.
    void Reset() {
        RegDeleteTreeA(HKEY_CURRENT_USER, registry_cases::kKey);
        for (const auto& tree : createdTrees_) RegDeleteTreeA(HKEY_CURRENT_USER, tree.c_str());
        for (const auto& [key, name] : plantedValues_) RegDeleteKeyValueA(HKEY_CURRENT_USER, key.c_str(), name.c_str());
        createdTrees_.clear();
        plantedValues_.clear();
        plantedKeys_.clear();
    }

    std::optional<std::vector<RawValue>> Values(const std::string& path) const {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
        std::vector<RawValue> values;
        for (DWORD index = 0;; ++index) {
            char name[16384];
            DWORD nameLength = sizeof name;
            DWORD type = 0;
            DWORD size = 0;
            if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
            std::string data(size, '\0');
            nameLength = sizeof name;
            RegEnumValueA(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
            data.resize(size);
            values.push_back({std::string(name, nameLength), static_cast<std::uint32_t>(type), data});
        }
        RegCloseKey(key);
        return values;
    }

    void Plant(const std::string& path, const RawValue& value) {
        if (KeyExists(path)) {
            if (path.rfind(registry_cases::kKey, 0) != 0) plantedValues_.insert({path, value.name});
        } else {
            // The outermost key that is not there yet goes again at the end.
            std::string::size_type end = 0;
            do {
                end = path.find('\\', end + 1);
            } while (KeyExists(path.substr(0, end)));
            createdTrees_.insert(path.substr(0, end));
        }
        plantedKeys_.insert(path);
        HKEY key;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExA(key, value.name.c_str(), 0, value.type,
                                 reinterpret_cast<const BYTE*>(value.data.data()),
                                 static_cast<DWORD>(value.data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // The key and every key planted into.
    std::string Snapshot() const {
        std::set<std::string> keys = plantedKeys_;
        keys.insert(registry_cases::kKey);
        std::string snapshot;
        for (const auto& key : keys) {
            snapshot += "[" + key + "]\n";
            for (const auto& value : Values(key).value_or(std::vector<RawValue>{})) {
                snapshot += testing::PrintToString(value) + "\n";
            }
        }
        return snapshot;
    }

    std::vector<Refusal> Refusals() const { return {{"the key may only be read", true}}; }

    Outcome Refused(const Refusal&, const std::function<Outcome()>& step) const {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, registry_cases::kKey, 0, READ_CONTROL | WRITE_DAC, &key) !=
            ERROR_SUCCESS) {
            return Outcome::NotRun("could not open the key to change its rights");
        }
        SetAccess(key, "D:P(A;;KR;;;WD)");
        const Outcome outcome = step();
        SetAccess(key, "D:(A;;KA;;;WD)");
        RegCloseKey(key);
        return outcome;
    }

    std::string Place() const { return "HKEY_CURRENT_USER\\Software\\Tolvex"; }

private:
    static void SetAccess(HKEY key, const char* descriptor) {
        PSECURITY_DESCRIPTOR security = nullptr;
        ASSERT_TRUE(
            ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor, SDDL_REVISION_1, &security, nullptr));
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, security), ERROR_SUCCESS);
        LocalFree(security);
    }

    std::set<std::string> createdTrees_;
    std::set<std::pair<std::string, std::string>> plantedValues_; // in keys that were there before
    std::set<std::string> plantedKeys_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Windows, RegistryStoreCases, WindowsRegistry);

// A key name longer than the registry allows can be neither opened nor
// created; the cause names the key and the system's reason.
TEST(WindowsRegistryStore, KeyNameTooLongForTheRegistry) {
    const WindowsRegistry store;
    platform::RegistryKey registry;
    const std::string tooLong = "\\Software\\Tolvex\\" + std::string(300, 'k');
    EXPECT_FALSE(registry.OpenKey(tooLong, true));
    const Outcome outcome = Outcome::Of([&] { registry.CreateKey(tooLong); });
    EXPECT_EQ(outcome.text, "Failed to create key " + tooLong);
    const std::string key = "HKEY_CURRENT_USER" + tooLong;
    EXPECT_EQ(outcome.cause.rfind(key + ": ", 0), 0u) << outcome.cause;
    EXPECT_GT(outcome.cause.size(), key.size() + 2) << "no reason after the key: " << outcome.cause;
    EXPECT_EQ(outcome.cause.find_first_of("\r\n"), std::string::npos) << outcome.cause;
}

} // namespace
} // namespace tolvex::test
