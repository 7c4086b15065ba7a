#include "app/data_steps.h"

#include "app/catalogue.h"
#include "store/archive/archive.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"

namespace app {

namespace {

// The archive's own console lines ("Error opening CD.CMP") become part of
// the failure message, which the user reads once the terminal is back.
facilities::Status WhyNot(const store::archive::ArchiveResult& result, const std::string& lines) {
  if (result.ok()) return result.status;
  std::string message = result.status.message();
  if (!lines.empty()) message = lines + "; " + message;
  return facilities::Status::IoError(message);
}

}  // namespace

facilities::Status ExpandArchive(Host& host) { return ExpandArchive(host.files); }

facilities::Status ExpandArchive(facilities::FileSystem& files) {
  std::string lines;
  store::archive::Archive archive(files, [&lines](std::string_view line) { lines += line; });
  // An archive of some other file (a structure table, a text) is no
  // catalogue, however well it expands.
  archive.RequireFields(store::CatalogueFields());
  return WhyNot(archive.UNCOMP(), lines);
}

void OpenTableOnce(Host& host) {
  host.table.Open("CD");
  host.table.CloseAll();
}

facilities::Status CheckTable(Host& host) {
  store::DbfTable table(host.files, host.table.raw().clock());
  return table.Open("CD");
}

facilities::Status CompressTable(Host& host) { return CompressTable(host.files, host.table.raw().clock()); }

facilities::Status CompressTable(facilities::FileSystem& files, facilities::Clock& clock) {
  {
    // A table left by a run that was killed inside an append holds bytes
    // past its counted records; the expansion at the next start accepts
    // only a table whose size matches its header.
    store::DbfTable table(files, clock);
    DISCOTEL_RETURN_IF_ERROR(table.Open("CD"));
    DISCOTEL_RETURN_IF_ERROR(table.Repair());
  }
  std::string lines;
  store::archive::Archive archive(files, [&lines](std::string_view line) { lines += line; });
  return WhyNot(archive.COMP(), lines);
}

facilities::Status FindStructureTable(Host& host) {
  return StructureTableSearch(host.files, host.data_folders).status();
}

void CreateTable(Host& host) { CREATE_DB(host.console, host.table, host.data_folders); }

bool BuildAllIndexes(Host& host) { return INDEX(host.console, host.table); }

void CloseAllTables(Host& host) { host.table.CloseAll(); }

}  // namespace app
