#pragma once
// A POSIX file descriptor that closes itself (platform/handles/Scoped.h):
// -1 is none.
#include "platform/handles/Scoped.h"

#include <unistd.h>

namespace tolvex::platform::posix {

namespace detail {
inline void CloseFd(int fd) { ::close(fd); }
} // namespace detail

class ScopedFd : public Scoped<int, &detail::CloseFd, -1> {
public:
    using Scoped::Scoped;

    // Closes it now and says how that went: for a file just written, whose
    // close may be the first to report a failed write.
    int Close() { return Get() >= 0 ? ::close(Release()) : 0; }
};

} // namespace tolvex::platform::posix
