// AddRecords: the Records menu's "Add A Record". One CD after another: the record
// form with a proposed catalog number, the song pages, the total playing
// time, the record appended to CD, and the question whether another CD
// follows; when none does, CD_ART is rebuilt.
#pragma once

#include "ui/action_context.h"

namespace records {

// Every CD is in CD.DBF, whole, before the closing question is asked.
void AddRecords(ui::ActionContext& ctx);

}  // namespace records
