#pragma once
// The error family of the program; every exception type it raises derives
// from Error. Its text is what the operator sees (through the general error
// handler), so it is a byte string in the system's ANSI code page, like every
// other text of the program. The cause, when there is one, is why the system
// refused (the file and the system's reason): kept for whoever looks after
// the machine, written to the standard error stream when the error is shown.
#include <stdexcept>
#include <string>
#include <utility>

namespace tolvex {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text, std::string cause = {})
        : std::runtime_error(text),
          cause_(std::move(cause)) {}
    const std::string& Cause() const noexcept { return cause_; }

private:
    std::string cause_;
};

// A write the system refused because this user may not make it (as opposed
// to a full disk or a missing folder): someone with more rights could. The
// text is the same as the plain Error's would be.
class PermissionDenied : public Error {
public:
    using Error::Error;
};

// A text holds characters that the ANSI code page cannot represent.
class UnrepresentableText : public Error {
public:
    using Error::Error;
};

} // namespace tolvex
