#include "platform/profile/ProfileFile.h"

#include "Error.h"
#include "platform/codepage/TextRules.h"
#include "platform/errors/win32/SystemMessage.h"

#include <windows.h>

namespace tolvex::platform {

struct ProfileFile::Impl {
    std::string path;
};

ProfileFile::ProfileFile(std::string path) : impl_(std::make_unique<Impl>(Impl{std::move(path)})) {}

ProfileFile::~ProfileFile() {
    // Release: the system's cached copy of the file goes to disk.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, impl_->path.c_str());
}

const std::string& ProfileFile::Path() const { return impl_->path; }

std::string ProfileFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
    char buffer[2048];
    const std::string sectionZ(section), keyZ(key), fallbackZ(fallback);
    const DWORD length = GetPrivateProfileStringA(sectionZ.c_str(), keyZ.c_str(), fallbackZ.c_str(), buffer,
                                                  sizeof buffer, impl_->path.c_str());
    return std::string(buffer, length);
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break would end the entry early in the line-based file, and c_str() text stops at the
    // first NUL.
    if (HoldsLineBreakOrNul(section) || HoldsLineBreakOrNul(key) || HoldsLineBreakOrNul(value)) {
        throw Error("The entry '" + std::string(key) + "' of section '" + std::string(section) +
                    "' holds a line break or NUL character and cannot be written to " + impl_->path);
    }
    const std::string sectionZ(section), keyZ(key), valueZ(value);
    if (!WritePrivateProfileStringA(sectionZ.c_str(), keyZ.c_str(), valueZ.c_str(), impl_->path.c_str())) {
        // Fetched before the strings are built, since calls made in between may overwrite it.
        const DWORD code = GetLastError();
        // Told apart as on POSIX: someone with more rights could make it.
        const std::string text = "Unable to write to " + impl_->path;
        const std::string cause = win32::Cause(impl_->path, code);
        if (code == ERROR_ACCESS_DENIED) throw PermissionDenied(text, cause);
        throw Error(text, cause);
    }
}

void ProfileFile::Flush() {
    // The flush call reports FALSE when nothing was cached; only the writes
    // themselves can fail.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, impl_->path.c_str());
}

} // namespace tolvex::platform
