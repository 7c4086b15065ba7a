// The steps of a run that move the catalogue's data: the archive expanded
// and written back, the table created, the index files built, the tables
// closed. They bind the program shell to the table store and the archive.
#pragma once

#include "app/discotel.h"
#include "facilities/status.h"

namespace app {

// How an expansion ended: Ok, or why not, and whether it was writing
// CD.DBF that failed (a full disk, a folder that cannot be written) rather
// than reading or decoding CD.CMP.
struct Expansion {
  facilities::Status status;
  bool table_not_written = false;
  bool ok() const { return status.ok(); }
};
// CD.CMP into CD.DBF; CD.DBF is replaced only by a complete, well-formed
// table that meets the catalogue's rule (store::CheckCatalogueFields), so
// after a failure both files are as they were.
Expansion ExpandArchive(Host& host);
// Opens CD through the table's error report, then closes it: a table the
// store refuses is reported at start-up, before anything uses it.
void OpenTableOnce(Host& host);
// Ok when CD.DBF opens as a sound table; otherwise why not. Shut-down packs
// nothing else.
facilities::Status CheckTable(Host& host);
// CD.DBF into CD.CMP, replaced only once the new archive is complete and on
// disk; CD.DBF is changed only as its next write would change it (the
// header's count set to the whole records it holds, a partial record at the
// end cut off), so that the archive expands again. A table that does not
// open as sound is not packed.
facilities::Status CompressTable(Host& host);
// The same two steps over any folder, for the command-line subcommands,
// which run them over a copy of the catalogue held in memory.
facilities::Status ExpandArchive(facilities::FileSystem& files);
facilities::Status CompressTable(facilities::FileSystem& files, facilities::Clock& clock);
// The structure table FIELDS.DBF can be read (here, or where the program
// ships it); NotFound names the places looked at.
facilities::Status FindStructureTable(Host& host);
// Ok when FIELDS.DBF (found as FindStructureTable finds it) makes a table
// that meets the catalogue's rule; otherwise why not. Nothing is written
// to the folder.
facilities::Status CheckStructureTable(Host& host);
// CreateCatalogue: status box 7 and an empty CD.DBF.
void CreateTable(Host& host);
void CloseAllTables(Host& host);

}  // namespace app
