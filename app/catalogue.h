// The catalogue's making: CreateCatalogue makes an empty CD.DBF from the
// structure table FIELDS.DBF, found in the catalogue folder or a data folder.
// (The index files are built by utils::ReindexCatalogue.)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/table.h"
#include "toolkit/console.h"

namespace app {

// The program's own data folders, where FIELDS.DBF ships: their paths in
// the order they are searched, and how one is opened (the host file system
// in main(), memory folders in tests). Without `open` none is searched.
struct DataFolders {
  std::vector<std::string> paths;
  std::function<std::unique_ptr<facilities::FileSystem>(const std::string& path)> open;
};

// The host's data folders, opened as real folders: the folder of the
// running program (/proc/self/exe), the data folder of the prefix the
// program is installed under (bin/../share/discotel), then the data folder
// configured at build time.
DataFolders HostDataFolders();

// The one search for the structure table FIELDS.DBF: the catalogue folder
// first, then each data folder in turn.
class StructureTableSearch {
 public:
  StructureTableSearch(facilities::FileSystem& catalogue, const DataFolders& data);
  // The folder that holds FIELDS.DBF, or nullptr when none does.
  facilities::FileSystem* found() const { return found_; }
  // Ok when found; otherwise NotFound naming the places looked at.
  facilities::Status status() const;

 private:
  std::unique_ptr<facilities::FileSystem> opened_;
  facilities::FileSystem* found_ = nullptr;
  std::string looked_;
};

// CreateCatalogue: colours "W+/n", a cleared screen and status box 7, then CD.DBF
// created with one field per record of FIELDS.DBF, taken from the catalogue
// folder or else from the first data folder that has it. A missing or
// damaged FIELDS.DBF goes to the table's error report; no table is made.
void CreateCatalogue(toolkit::Console& console, store::Table& table, const DataFolders& data);

}  // namespace app
