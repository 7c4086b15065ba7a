// The program's version, from the one definition in the build (the
// project's version in CMakeLists.txt).
#pragma once

#include <string_view>

namespace facilities {

inline constexpr std::string_view kVersion = DISCOTEL_VERSION;  // "3.10"

}  // namespace facilities
