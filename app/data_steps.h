// The steps of a run that move the catalogue's data: the archive expanded
// and written back, the table created, the index files built, the tables
// closed. They bind the program shell to the table store and the archive.
#pragma once

#include "app/discotel.h"
#include "facilities/status.h"

namespace app {

// CD.CMP into CD.DBF; CD.DBF is replaced only by a complete, well-formed
// table, so after a failure both files are as they were.
facilities::Status ExpandArchive(Host& host);
// CD.DBF into CD.CMP, replaced only once the new archive is complete and on
// disk; CD.DBF is changed only to cut off bytes past its counted records
// (as its next write would), so that the archive expands again.
facilities::Status CompressTable(Host& host);
// The structure table FIELDS.DBF can be read (here, or where the program
// ships it); NotFound names the places looked at.
facilities::Status FindStructureTable(Host& host);
// CREATE_DB: status box 7 and an empty CD.DBF.
void CreateTable(Host& host);
// INDEX: status box 3 and the eight index files; true.
bool BuildAllIndexes(Host& host);
void CloseAllTables(Host& host);

}  // namespace app
