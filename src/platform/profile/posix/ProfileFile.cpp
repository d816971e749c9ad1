#include "platform/profile/ProfileFile.h"

#include "Error.h"
#include "platform/files/posix/FileReplace.h"
#include "platform/errors/CauseLog.h"
#include "formats/ini/IniDocument.h"

#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace tolvex::platform {

namespace {

// A profile file may hold a password: readable by its owner and its group
// alone (the programs and operators an administrator put into that group).
// An existing file keeps the mode and owner it has.
constexpr mode_t kNewFileMode = 0640;

} // namespace

struct ProfileFile::Impl {
    std::string path;
    std::vector<formats::IniWrite> pending; // held until Flush
    // The file as this accessor would leave it, parsed once for all reads.
    mutable std::optional<formats::IniReader> reader;

    const formats::IniReader& Reader() const {
        if (!reader) {
            std::string bytes;
            try {
                if (auto file = posix::ReadFile(path)) bytes = std::move(*file);
            } catch (const std::system_error& failure) {
                // An unreadable file reads as absent; why is worth a line
                // for whoever looks after the machine.
                WriteCause(path + ": " + failure.code().message() + "; read as if it were absent");
            }
            if (!pending.empty()) bytes = formats::ApplyIniWrites(bytes, pending);
            reader.emplace(std::move(bytes));
        }
        return *reader;
    }
};

ProfileFile::ProfileFile(std::string path) : impl_(std::make_unique<Impl>()) { impl_->path = std::move(path); }

// Writes not flushed are dropped: a save that failed half-way leaves the file
// as it was.
ProfileFile::~ProfileFile() = default;

const std::string& ProfileFile::Path() const { return impl_->path; }

std::string ProfileFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
    try {
        if (auto value = impl_->Reader().Find(section, key)) return std::move(*value);
    } catch (const std::exception&) {
        // A load never fails: what cannot be read is absent.
    }
    // As the profile functions do: the default loses its trailing spaces
    // (spaces only; tabs and leading spaces stay).
    const std::size_t end = fallback.find_last_not_of(' ');
    return std::string(fallback.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    formats::IniWrite write{std::string(section), std::string(key), std::string(value)};
    formats::CheckIniWrite(write, impl_->path);
    impl_->pending.push_back(std::move(write));
    impl_->reader.reset();
}

void ProfileFile::Flush() {
    if (impl_->pending.empty()) return;
    try {
        // Another program may have saved since this accessor was made: its
        // entries are kept by applying our writes to the file as it is now,
        // under the lock.
        posix::LockedFile file(impl_->path);
        const std::optional<std::string> before = file.Read();
        const std::string after = formats::ApplyIniWrites(before.value_or(std::string()), impl_->pending);
        if (!before || after != *before) file.Replace(after, kNewFileMode);
    } catch (const posix::RefusedLocation& refusal) {
        // No one's rights would make this write safe: no administrator asked.
        throw Error("Unable to write to " + impl_->path, refusal.what());
    } catch (const std::system_error& failure) {
        const std::string text = "Unable to write to " + impl_->path;
        if (failure.code() == std::errc::permission_denied || failure.code() == std::errc::operation_not_permitted) {
            throw PermissionDenied(text, failure.what());
        }
        throw Error(text, failure.what());
    }
    impl_->pending.clear();
    impl_->reader.reset();
}

} // namespace tolvex::platform
