// EditRecords and EditRecord: the Records menu's "Edit A Record". The chooser, then
// the record form and song pages bound to the chosen record's fields (a
// changed entry is written as it is left), the total playing time
// recomputed into LENGTH, CD_ART rebuilt, and the chooser again.
#pragma once

#include <cstdint>

#include "ui/action_context.h"

namespace records {

// Status box 8 when CD has no records.
void EditRecords(ui::ActionContext& ctx);

// Edits record `recno` in place.
void EditRecord(ui::ActionContext& ctx, uint32_t recno);

}  // namespace records
