// EmptyCatalogue ("Zap the DataBase"): every record of the catalogue removed after a
// yes/no question; the table keeps its fields. The empty table is written
// under a temporary name and renamed over CD.DBF, so a zap cut short leaves
// the full table or the empty one. The index files are left as they are.
#pragma once

#include "ui/action_context.h"

namespace utils {

// Opens CD. An empty table: status box 8 (one key), no question.
// Otherwise status box 6 and a yes/no entry at row 14, column 32 showing
// "N"; Y or N answers at once, Enter and Esc leave No. Yes reopens CD and
// removes all its records. The table is left open.
void EmptyCatalogue(ui::ActionContext& ctx);

}  // namespace utils
