#include "app/data_steps.h"

#include "app/catalogue.h"
#include "store/archive/archive.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"

namespace app {

namespace {

store::archive::ArchiveResult Expand(facilities::FileSystem& files) {
  // An archive of some other file (a structure table, a text), or of a
  // table short of a catalogue field, is no catalogue, however well it
  // expands.
  return store::archive::Expand(files, store::archive::kArchiveName, store::archive::kTableName,
                                store::CatalogueFieldRule());
}

}  // namespace

Expansion ExpandArchive(Host& host) {
  store::archive::ArchiveResult result = Expand(host.files);
  return {result.status, !result.ok() && result.output_failed};
}

facilities::Status ExpandArchive(facilities::FileSystem& files) {
  return Expand(files).status;
}

void OpenTableOnce(Host& host) {
  host.table.Open("CD");
  host.table.CloseAll();
}

facilities::Status CheckTable(Host& host) {
  store::DbfTable table(host.files, host.table.raw().clock());
  table.SetFieldRule(store::CatalogueFieldRule());
  return table.Open("CD");
}

facilities::Status CompressTable(Host& host) { return CompressTable(host.files, host.table.raw().clock()); }

facilities::Status CompressTable(facilities::FileSystem& files, facilities::Clock& clock) {
  {
    // A table left by a run that was killed inside an append holds bytes
    // past its counted records; the expansion at the next start accepts
    // only a table whose size matches its header.
    // Nor is a table packed that the next expansion would refuse.
    store::DbfTable table(files, clock);
    table.SetFieldRule(store::CatalogueFieldRule());
    DISCOTEL_RETURN_IF_ERROR(table.Open("CD"));
    DISCOTEL_RETURN_IF_ERROR(table.Repair());
  }
  return store::archive::Compress(files, store::archive::kTableName).status;
}

facilities::Status FindStructureTable(Host& host) {
  return StructureTableSearch(host.files, host.data_folders).status();
}

facilities::Status CheckStructureTable(Host& host) {
  StructureTableSearch search(host.files, host.data_folders);
  if (search.found() == nullptr) return search.status();
  // Made in memory: the same creation as CreateCatalogue's, with nothing written.
  auto scratch = facilities::NewMemoryFileSystem();
  store::DbfTable table(*scratch, host.table.raw().clock());
  table.SetFieldRule(store::CatalogueFieldRule());
  return table.CreateFrom("CD", *search.found(), "FIELDS");
}

void CreateTable(Host& host) { CreateCatalogue(host.console, host.table, host.data_folders); }

bool BuildAllIndexes(Host& host) { return ReindexCatalogue(host.console, host.table); }

void CloseAllTables(Host& host) { host.table.CloseAll(); }

}  // namespace app
