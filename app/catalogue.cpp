#include "app/catalogue.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "facilities/error_report.h"
#include "facilities/program_folder.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"
#include "ui/furniture.h"

namespace app {

DataFolders HostDataFolders() {
  DataFolders data;
  if (std::optional<std::string> self = facilities::ProgramFolder()) {
    // The build folder keeps FIELDS.DBF beside the program; an installed
    // program finds it under its own prefix, wherever that was moved.
    data.paths.push_back(*self);
#ifdef DISCOTEL_DATADIR_FROM_BINDIR
    data.paths.push_back(
        (std::filesystem::path(*self) / DISCOTEL_DATADIR_FROM_BINDIR).lexically_normal().string());
#endif
  }
#ifdef DISCOTEL_DATADIR
  data.paths.push_back(DISCOTEL_DATADIR);
#endif
  data.open = [](const std::string& path) { return facilities::NewPosixFileSystem(path); };
  return data;
}

StructureTableSearch::StructureTableSearch(facilities::FileSystem& catalogue, const DataFolders& data)
    : looked_("the catalogue folder") {
  if (catalogue.ExistsAnyCase(store::kStructureFile)) {
    found_ = &catalogue;
    return;
  }
  if (!data.open) return;
  for (const std::string& path : data.paths) {
    auto folder = data.open(path);
    if (folder && folder->ExistsAnyCase(store::kStructureFile)) {
      opened_ = std::move(folder);
      found_ = opened_.get();
      return;
    }
    looked_ += ", " + path;
  }
}

facilities::Status StructureTableSearch::status() const {
  if (found_) return facilities::Status::Ok();
  return facilities::Status::NotFound(std::string(store::kStructureFile) + " is missing (looked in " +
                                      looked_ + ")");
}

void CreateCatalogue(toolkit::Console& console, store::Table& table, const DataFolders& data) {
  facilities::ActiveRoutine active("CreateCatalogue");
  toolkit::SetColours(console, "W+/n");
  toolkit::ClearArea(console);
  ui::ShowStatusBox(console, ui::StatusBox::kBuildingDatabase);
  // Shown now: the box stays up while the table is created.
  console.Refresh();
  // Without a structure table anywhere, the catalogue folder's missing one
  // is what the error report names.
  StructureTableSearch search(table.file_system(), data);
  table.CreateFrom(store::kCatalogue, search.found() ? *search.found() : table.file_system(),
                   store::kStructure);
}

}  // namespace app
