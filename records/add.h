// AddRecords: the Records menu's "Add A Record". One CD after another: the record
// form with a proposed catalog number, the song pages, the total playing
// time, the record appended to CD, and the question whether another CD
// follows; when none does, CD_ART is rebuilt.
#pragma once

#include "facilities/status.h"
#include "store/dbf_table.h"
#include "store/table.h"
#include "ui/action_context.h"

namespace records {

// The largest catalog number the entry and the field hold.
inline constexpr double kMaxCatalog = 9999999999.0;

// The catalog number proposed for a new CD: that of the last record in
// record-number order plus one, at most kMaxCatalog. An empty table's end
// position reads 0, so the first CD is proposed 1. `table` is open on CD;
// its position is left at the end. The form reads through the error report;
// a subcommand, which has none, gets the failure.
double ProposedCatalog(store::Table& table);
facilities::Result<double> ProposedCatalog(store::DbfTable& table);

// Every CD is in CD.DBF, whole, before
// the closing question is asked.
void AddRecords(ui::ActionContext& ctx);

}  // namespace records
