// Where the running program lives, for finding the files it ships with.
#pragma once

#include <optional>
#include <string>

namespace facilities {

// The folder of the running program's file (from /proc/self/exe), or
// nothing when the host cannot say.
std::optional<std::string> ProgramFolder();

}  // namespace facilities
