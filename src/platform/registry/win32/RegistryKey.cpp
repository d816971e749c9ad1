#include "platform/registry/RegistryKey.h"

#include "Error.h"
#include "platform/errors/win32/SystemMessage.h"
#include "platform/handles/win32/ScopedHandles.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace tolvex::platform {

namespace {

// Paths are relative to HKEY_CURRENT_USER; a leading backslash only says so.
std::string SubKey(std::string_view path) {
    if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    return std::string(path);
}

// The key as whoever looks after the machine finds it in the registry editor.
std::string KeyName(const std::string& subKey) { return "HKEY_CURRENT_USER\\" + subKey; }

std::string ValueName(const std::string& subKey, const std::string& name) {
    return KeyName(subKey) + ", value '" + name + "'";
}

LSTATUS CreateOrOpen(const std::string& subKey, win32::ScopedKey& key) {
    return RegCreateKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, key.Put(), nullptr);
}

} // namespace

struct RegistryKey::Impl {
    win32::ScopedKey current;
    std::string currentPath; // its subkey, to name it in a cause
    // The operator sees only the fixed texts of the errors; why the system
    // refused last is kept as the cause of the next error raised, as on POSIX.
    std::string failure;
};

RegistryKey::RegistryKey() : impl_(std::make_unique<Impl>()) {}

RegistryKey::~RegistryKey() = default;

bool RegistryKey::OpenKey(std::string_view path, bool canCreate) {
    const std::string subKey = SubKey(path);
    win32::ScopedKey key;
    const LSTATUS status = canCreate ? CreateOrOpen(subKey, key)
                                     : RegOpenKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_ALL_ACCESS, key.Put());
    if (status != ERROR_SUCCESS) {
        impl_->failure = win32::Cause(KeyName(subKey), status);
        return false;
    }
    impl_->current = std::move(key);
    impl_->currentPath = subKey;
    return true;
}

void RegistryKey::CreateKey(std::string_view path) {
    const std::string subKey = SubKey(path);
    win32::ScopedKey key; // closed again at once
    if (const LSTATUS status = CreateOrOpen(subKey, key); status != ERROR_SUCCESS) {
        impl_->failure = win32::Cause(KeyName(subKey), status);
        throw Error("Failed to create key " + std::string(path), impl_->failure);
    }
}

std::string RegistryKey::ReadString(std::string_view name) {
    const std::string nameZ(name);
    const std::string failedToGet = "Failed to get data for '" + nameZ + "'";
    if (!impl_->current) throw Error(failedToGet);

    DWORD type = REG_NONE;
    DWORD size = 0;
    // A missing value, or one the size of which cannot be had, reads as
    // empty; so does a value of any type without data.
    if (RegQueryValueExA(impl_->current, nameZ.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) {
        return {};
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw Error("Invalid data type for '" + nameZ + "'");
    }
    std::string data(size, '\0');
    DWORD fetched = size;
    if (const LSTATUS status = RegQueryValueExA(impl_->current, nameZ.c_str(), nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(data.data()), &fetched);
        status != ERROR_SUCCESS) {
        impl_->failure = win32::Cause(ValueName(impl_->currentPath, nameZ), status);
        throw Error(failedToGet, impl_->failure);
    }
    data.resize(std::min<std::size_t>(fetched, data.size()));
    const auto nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    return data;
}

void RegistryKey::WriteString(std::string_view name, std::string_view text) {
    const std::string nameZ(name);
    const std::string failedToSet = "Failed to set data for '" + nameZ + "'";
    // With no key open, the cause is why the last open failed.
    if (!impl_->current) throw Error(failedToSet, impl_->failure);
    const std::string textZ(text); // c_str() supplies the terminating NUL counted below
    if (const LSTATUS status =
            RegSetValueExA(impl_->current, nameZ.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(textZ.c_str()),
                           static_cast<DWORD>(textZ.size() + 1));
        status != ERROR_SUCCESS) {
        impl_->failure = win32::Cause(ValueName(impl_->currentPath, nameZ), status);
        throw Error(failedToSet, impl_->failure);
    }
}

void RegistryKey::CloseKey() {
    impl_->current.Reset();
    impl_->currentPath.clear();
}

} // namespace tolvex::platform
