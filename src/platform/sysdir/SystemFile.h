#pragma once
// The name of the system file, the one file the stores keep in the system
// directory. Spelt here only: src/CMakeLists.txt reads it from this line
// (TOLVEX_SYSTEM_FILE_NAME) for the helper's polkit action.
#include <string_view>

namespace tolvex::platform {

inline constexpr std::string_view kSystemFileName = "sysconfig.ini";

} // namespace tolvex::platform
