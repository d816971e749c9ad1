#pragma once
// The registry's value types by the numbers it gives them: the same on every
// platform, as the hive file writes them in the registry's own export form.
#include <cstdint>

namespace tolvex::platform {

inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

} // namespace tolvex::platform
