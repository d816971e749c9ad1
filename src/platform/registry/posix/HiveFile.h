#pragma once
// The hive file of the current user and its read-modify-write under the
// file's lock. Every failure is a HiveFileError whose text names the file.
#include "formats/reg/Hive.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace tolvex::platform::posix {

class HiveFileError : public Error {
public:
    using Error::Error;
};

// The file is there but is no hive this program can read.
class HiveFileUnreadable : public HiveFileError {
public:
    HiveFileUnreadable(const std::string& path, int line, const std::string& text)
        : HiveFileError(text),
          path_(path),
          line_(line) {}
    const std::string& path() const { return path_; }
    int line() const { return line_; }

private:
    std::string path_;
    int line_;
};

// ${XDG_CONFIG_HOME:-$HOME/.config}/tolvex/HKEY_CURRENT_USER.reg. A relative
// XDG_CONFIG_HOME is ignored, as the XDG rules ask; without HOME the
// account's home folder is used.
std::string HiveFilePath();

// One read-modify-write of the hive at `path`, as a user with full access:
// the folder and an existing file must be writable by this user, else it
// fails without reading. Under the file's lock (LockedFile: a link followed
// only where it cannot have been planted) it makes the file 0600 and the
// folder where it really lies 0700, whatever they were before, saying so on
// standard error when it changed them; reads the file afresh (missing: an
// empty hive), calls `change`, and when that returns true replaces the file
// with the new text.
// When the folder is missing it is created (mode 0700, with any missing
// parents) if `createFolder`; otherwise nothing happens and it returns false.
// A file that cannot be parsed is left as it is and raises HiveFileUnreadable.
//
// `lockWait` is what the caller may still wait for the lock, in all: the
// steps of one save (open, create, close) share one wait of kLockWait, not
// one each. The time spent waiting is taken off it.
bool UpdateHive(const std::string& path, bool createFolder, const std::function<bool(formats::Hive&)>& change,
                std::chrono::steady_clock::duration& lockWait);

} // namespace tolvex::platform::posix
