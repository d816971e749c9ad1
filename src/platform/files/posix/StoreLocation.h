#pragma once
// Where a store's file really lies, held as a handle on its folder and the
// file's name in it, and the rule for the symbolic links that lead there.
#include "platform/handles/posix/ScopedFd.h"

#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace tolvex::platform::posix {

// The name leads somewhere this program does not write: to something other
// than a regular file, or through a link that someone else could change.
class RefusedLocation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StoreLocation {
public:
    StoreLocation() = default;
    StoreLocation(int folder, std::string name, std::string path);

    int Folder() const { return folder_.Get(); }      // an open handle on the folder
    const std::string& Name() const { return name_; } // the file's name in it
    const std::string& Path() const { return path_; } // as messages name it

    // Whether `other` is the same file of the same folder.
    bool SamePlace(const StoreLocation& other) const;

private:
    ScopedFd folder_;
    std::string name_;
    std::string path_;
};

// Opens the folder that `path` names and looks at the name in it. A regular
// file, or nothing, is the store's file. A symbolic link is followed only
// when it cannot have been planted: every link on the way, every folder
// holding one or passed through, and the file it ends at are owned by root
// or by this process's user (root alone for root) and writable by no one
// else (a folder that others may write counts only with its sticky bit, which
// keeps them from replacing what is not theirs); and it ends at a regular
// file. Anything else is refused with RefusedLocation and nothing is
// written. Raises std::system_error when the folder cannot be opened.
StoreLocation FindStoreFile(const std::string& path);

} // namespace tolvex::platform::posix
