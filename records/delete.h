// DeleteRecords: the Records menu's "Delete A Record". The chooser; the CD picked
// is removed from CD at once (marked and packed away, no question asked),
// and the chooser comes back while records remain.
#pragma once

#include "store/table.h"
#include "ui/action_context.h"

namespace records {

// Status box 8 only when CD had no records to begin with.
void DeleteRecords(ui::ActionContext& ctx);

// A delete cut short (killed between the mark and the pack, or ended at the
// report of a pack that could not write) leaves its record marked in CD;
// nothing else marks a record. Opens CD and packs such records away as the
// delete does, with CD_ART attached (and so rebuilt) when it exists; a pack
// that cannot write goes to the error report. Closes CD.
void FinishDeletes(store::Table& table);

}  // namespace records
