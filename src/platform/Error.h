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

// A text holds characters that the ANSI code page cannot represent.
class UnrepresentableText : public Error {
public:
    using Error::Error;
};

} // namespace tolvex
