#pragma once
#include <string>

namespace tolvex::platform {

// The system directory, as GetSystemDirectoryA gives it into a 256-byte
// buffer. Raises Error when it cannot be had, or would not fit: a cut path
// would point somewhere else.
std::string SystemDirectory();

// The separator the platform puts between a folder and a file name.
extern const char kPathSeparator;

} // namespace tolvex::platform
