// The current user's registry as a REGEDIT4 hive file. A key is opened with
// full access: the user must be able to write the hive. Writes collect in
// the accessor and land together at CloseKey, applied to a fresh read of the
// hive under its lock, so writes of other processes in the meantime
// survive.
#include "platform/registry/RegistryKey.h"

#include "Error.h"
#include "platform/codepage/TextRules.h"
#include "platform/files/posix/FileReplace.h"
#include "formats/reg/Hive.h"
#include "platform/registry/posix/HiveFile.h"
#include "platform/registry/posix/Texts.h"

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

namespace tolvex::platform {

using formats::Hive;
using formats::HiveKey;
using formats::HiveValue;

struct RegistryKey::Impl {
    struct Write {
        std::string name;
        std::string data;
    };

    std::optional<std::string> current;     // path of the current key
    std::vector<formats::HiveValue> values; // its values when it was opened
    std::vector<Write> writes;              // since then, to land at CloseKey
    std::string failure;                    // what went wrong last, naming the file
    // What this accessor may still wait for the hive's lock: one operation
    // of the store (a load, or a save's open, create and close) waits once.
    std::chrono::steady_clock::duration lockWait = posix::kLockWait;

    // The operator sees only the fixed texts of the errors; the reason is
    // kept as the cause of the next error raised.
    void Report(const std::string& what) { failure = what; }

    // Puts the pending writes of the current key into `hive`; the key is
    // created again should another process have deleted it meanwhile.
    bool ApplyWrites(formats::Hive& hive) const {
        if (!current || writes.empty()) return false;
        formats::HiveKey& key = hive.AddKey(*current);
        formats::HiveValueIndex index(key);
        for (const auto& write : writes) index.Set(key, write.name, kRegSz, write.data);
        return true;
    }
};

namespace {

// 注册表文件无法读取，未作改动 (<path>, 第 <line> 行). It ends in a bracket, which
// the general error handler puts no full stop after.
std::string UnreadableHiveText(const std::string& path, int line) {
    return std::string(text::kUnreadableHive) + path + std::string(text::kLineBefore) + std::to_string(line) +
           std::string(text::kLineAfter);
}

} // namespace

RegistryKey::RegistryKey() : impl_(std::make_unique<Impl>()) {}

RegistryKey::~RegistryKey() = default;

bool RegistryKey::OpenKey(std::string_view path, bool canCreate) {
    const std::optional<std::string> keyPath = formats::NormaliseKeyPath(path);
    if (!keyPath) {
        impl_->Report("the key path \"" + std::string(path) + "\" cannot be kept in the hive file");
        return false;
    }
    try {
        const std::string file = posix::HiveFilePath();
        bool exists = false;
        std::vector<formats::HiveValue> values;
        // Opening another key closes the current one, so its writes land in
        // the same update; they stay pending when the open fails.
        const bool reached = posix::UpdateHive(
            file, canCreate,
            [&](formats::Hive& hive) {
                exists = hive.HasKey(*keyPath);
                if (!exists && !canCreate) return false;
                bool changed = impl_->ApplyWrites(hive);
                if (!exists) {
                    hive.AddKey(*keyPath);
                    changed = true;
                    exists = true;
                }
                if (const formats::HiveKey* key = hive.FindKey(*keyPath)) values = key->values;
                return changed;
            },
            impl_->lockWait);
        if (!reached || !exists) {
            impl_->Report(file + ": no key \"" + std::string(path) + "\"");
            return false;
        }
        impl_->current = *keyPath;
        impl_->values = std::move(values);
        impl_->writes.clear();
        return true;
    } catch (const posix::HiveFileUnreadable& error) {
        // Not a key that cannot be opened: the registry itself is broken,
        // and the operator is told where, so that it can be mended.
        impl_->Report(error.what());
        throw Error(UnreadableHiveText(error.path(), error.line()), impl_->failure);
    } catch (const std::exception& error) {
        impl_->Report(error.what());
        return false;
    }
}

void RegistryKey::CreateKey(std::string_view path) {
    try {
        const std::optional<std::string> keyPath = formats::NormaliseKeyPath(path);
        if (!keyPath)
            throw posix::HiveFileError("the key path \"" + std::string(path) + "\" cannot be kept in the hive file");
        posix::UpdateHive(
            posix::HiveFilePath(), true,
            [&](formats::Hive& hive) {
                if (hive.HasKey(*keyPath)) return false;
                hive.AddKey(*keyPath);
                return true;
            },
            impl_->lockWait);
    } catch (const std::exception& error) {
        impl_->Report(error.what());
        throw Error("Failed to create key " + std::string(path), impl_->failure);
    }
}

std::string RegistryKey::ReadString(std::string_view name) {
    if (!impl_->current) throw Error("Failed to get data for '" + std::string(name) + "'");
    std::string_view data;
    std::uint32_t type = kRegSz;
    // The latest write of this accessor first, as the registry would have it.
    auto pending = impl_->writes.rbegin();
    while (pending != impl_->writes.rend() && !SameName(pending->name, name)) ++pending;
    if (pending != impl_->writes.rend()) {
        data = pending->data;
    } else {
        bool found = false;
        for (const auto& value : impl_->values) {
            if (SameName(value.name, name)) {
                data = value.data;
                type = value.type;
                found = true;
                break;
            }
        }
        if (!found) return {};
    }
    if (data.empty()) return {};
    if (type != kRegSz && type != kRegExpandSz) {
        throw Error("Invalid data type for '" + std::string(name) + "'");
    }
    return std::string(data.substr(0, data.find('\0')));
}

void RegistryKey::WriteString(std::string_view name, std::string_view text) {
    if (!impl_->current || !formats::IsWritableName(name)) {
        throw Error("Failed to set data for '" + std::string(name) + "'", impl_->failure);
    }
    std::string data(text);
    data += '\0';
    impl_->writes.push_back({std::string(name), std::move(data)});
}

void RegistryKey::CloseKey() {
    if (!impl_->current) return;
    Impl closing;
    std::swap(closing.current, impl_->current);
    std::swap(closing.writes, impl_->writes);
    impl_->values.clear();
    if (closing.writes.empty()) return;
    try {
        posix::UpdateHive(
            posix::HiveFilePath(), true, [&](formats::Hive& hive) { return closing.ApplyWrites(hive); },
            impl_->lockWait);
    } catch (const std::exception& error) {
        impl_->Report(error.what());
        throw Error("Failed to set data for '" + closing.writes.front().name + "'", impl_->failure);
    }
}

} // namespace tolvex::platform
