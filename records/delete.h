// CDDEL: the Records menu's "Delete A Record". The chooser; the CD picked
// is removed from CD at once (marked and packed away, no question asked),
// and the chooser comes back while records remain.
#pragma once

#include "ui/action_context.h"

namespace records {

// Returns true (the menu bar goes on). Status box 8 only when CD had no
// records to begin with.
bool CDDEL(ui::ActionContext& ctx);

}  // namespace records
