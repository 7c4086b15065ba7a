// ShowProgramInfo ("Program Information"): the program's name in block letters and
// its version on a cleared screen, until a key is pressed.
#pragma once

#include "ui/action_context.h"

namespace utils {

// Colours "W+/n", the whole screen cleared, the logo on rows 3 to 8 from
// column 15, "Version 3.10" at row 11, column 39; any key returns.
void ShowProgramInfo(ui::ActionContext& ctx);

}  // namespace utils
