// SortCatalogue ("Sort the Data Base"): the catalogue rewritten in ascending order of
// its catalog numbers, so that record 1 is the CD with the lowest one.
//
// The table file is replaced safely: the table is closed, the sorted copy
// CDBSORT.DBF is written completely and synced, then renamed over CD.DBF in
// one step and the folder synced. Until that rename CD.DBF is untouched;
// after it, CD.DBF is the sorted table. A failure at any step removes the
// copy and shows the table's error report (Retry starts the sort again).
//
// The index files are not rebuilt: each keeps the record numbers of the
// order before the sort until its next rebuild.
#pragma once

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/dbf_table.h"
#include "ui/action_context.h"

namespace utils {

// Saves rows 11 to 15, columns 19 to 55 and opens CD. An empty table gets
// status box 8 (one key) and nothing is written; the table stays open.
// Otherwise status box 2, the replacement, the area restored and all tables
// closed.
void SortCatalogue(ui::ActionContext& ctx);

// Opens CD in `table` (over `files`) and puts its sorted copy in place of
// its file, as described above; stable, by the numeric value of CATALOG (a
// catalog that is not a number counts as 0). Any file named CDBSORT.DBF in
// any letter case, whatever it holds, is removed first. A table file that
// cannot be opened for writing is refused before anything is written. On failure the
// table file is as it was and no copy is left; the table may be closed.
facilities::Status SortCatalogueFile(store::DbfTable& table, facilities::FileSystem& files);

}  // namespace utils
