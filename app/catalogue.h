// The catalogue's two building routines: CREATE_DB makes an empty CD.DBF
// from the structure table FIELDS.DBF, and INDEX builds the eight index
// files of the catalogue.
#pragma once

#include <string>
#include <vector>

#include "facilities/console.h"
#include "store/table.h"

namespace app {

// The folders searched for FIELDS.DBF after the catalogue folder: the
// folder of the running program (/proc/self/exe), the data folder of the
// prefix the program is installed under (bin/../share/discotel), then the
// data folder configured at build time.
std::vector<std::string> StructureTableFolders();

// CREATE_DB: colours "W+/n", a cleared screen and status box 7, then CD.DBF
// created with one field per record of FIELDS.DBF, taken from the catalogue
// folder or else from the first of `folders` that has it. A missing or
// damaged FIELDS.DBF goes to the table's error report; no table is made.
void CREATE_DB(facilities::Console& console, store::Table& table,
               const std::vector<std::string>& folders = StructureTableFolders());

// INDEX: opens CD, colours "w+/b,GR+/N", status box 3, builds the eight
// index files in their order (one read of the table), closes all tables.
// Returns true.
bool INDEX(facilities::Console& console, store::Table& table);

}  // namespace app
