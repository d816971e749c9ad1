#pragma once
// The error type the platform layers raise. Its text is what the operator
// sees (through the general error handler), so it is a byte string in the
// system's ANSI code page, like every other text of the program.
#include <stdexcept>
#include <string>

namespace tolvex {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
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
