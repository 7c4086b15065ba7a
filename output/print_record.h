// "Print A Record": the user picks one CD from the record chooser and, when
// the printer is ready, it is printed on one page, the record sheet, as one
// printout.
#pragma once

#include "ui/action_context.h"

namespace output {

void PrintRecord(ui::ActionContext& ctx);

}  // namespace output
