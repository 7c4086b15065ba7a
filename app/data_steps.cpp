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
  switch (result.status.kind()) {
    case facilities::Status::Kind::kDiskFull:
      return facilities::Status::DiskFull(message);
    case facilities::Status::Kind::kCorrupt:
      return facilities::Status::Corrupt(message);
    default:
      return facilities::Status::IoError(message);
  }
}

store::archive::ArchiveResult Expand(facilities::FileSystem& files, std::string& lines) {
  store::archive::Archive archive(files, [&lines](std::string_view line) { lines += line; });
  // An archive of some other file (a structure table, a text), or of a
  // table short of a catalogue field, is no catalogue, however well it
  // expands.
  archive.SetFieldRule(store::CatalogueFieldRule());
  return archive.UnpackArchive();
}

}  // namespace

Expansion ExpandArchive(Host& host) {
  std::string lines;
  store::archive::ArchiveResult result = Expand(host.files, lines);
  return {WhyNot(result, lines), !result.ok() && result.output_failed};
}

facilities::Status ExpandArchive(facilities::FileSystem& files) {
  std::string lines;
  return WhyNot(Expand(files, lines), lines);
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
  std::string lines;
  store::archive::Archive archive(files, [&lines](std::string_view line) { lines += line; });
  return WhyNot(archive.PackTable(), lines);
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

void CloseAllTables(Host& host) { host.table.CloseAll(); }

}  // namespace app
