#pragma once
// The POSIX layers' one way to raise a failed system call: errno as it is
// now, in the generic category, with what was being done.
#include <cerrno>
#include <string>
#include <system_error>

namespace tolvex::platform::posix {

[[noreturn]] inline void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace tolvex::platform::posix
