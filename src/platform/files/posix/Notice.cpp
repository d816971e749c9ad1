#include "platform/files/posix/Notice.h"

#include <unistd.h>

namespace tolvex::platform::posix {

void Notice(const std::string& file, const std::string& what) {
    // One write, so that lines of two threads or processes never mix.
    const std::string line = "tolvex: " + file + ": " + what + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace tolvex::platform::posix
