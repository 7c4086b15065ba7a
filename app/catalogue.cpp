#include "app/catalogue.h"

#include <filesystem>
#include <memory>

#include "facilities/colour.h"
#include "facilities/draw.h"
#include "facilities/error_report.h"
#include "store/catalogue_structure.h"
#include "ui/furniture.h"

namespace app {

std::vector<std::string> StructureTableFolders() {
  std::vector<std::string> folders;
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // The build folder keeps FIELDS.DBF beside the program; an installed
    // program finds it under its own prefix, wherever that was moved.
    folders.push_back(self.parent_path().string());
#ifdef DISCOTEL_DATADIR_FROM_BINDIR
    folders.push_back((self.parent_path() / DISCOTEL_DATADIR_FROM_BINDIR).lexically_normal().string());
#endif
  }
#ifdef DISCOTEL_DATADIR
  folders.push_back(DISCOTEL_DATADIR);
#endif
  return folders;
}

void CREATE_DB(facilities::Console& console, store::Table& table, const std::vector<std::string>& folders) {
  facilities::ActiveRoutine active("CREATE_DB");
  facilities::SET_COLOURS(console, "W+/n");
  facilities::CLEAR_AREA(console);
  ui::WINDOW(console, 7);
  // Shown now: the box stays up while the table is created.
  console.Refresh();
  facilities::FileSystem* source = &table.file_system();
  std::unique_ptr<facilities::FileSystem> elsewhere;
  if (!source->ExistsAnyCase("FIELDS.DBF")) {
    for (const std::string& folder : folders) {
      auto candidate = facilities::NewPosixFileSystem(folder);
      if (candidate->ExistsAnyCase("FIELDS.DBF")) {
        elsewhere = std::move(candidate);
        source = elsewhere.get();
        break;
      }
    }
  }
  table.CreateFrom("CD", *source, "FIELDS");
}

bool INDEX(facilities::Console& console, store::Table& table) {
  facilities::ActiveRoutine active("INDEX");
  table.Open("CD");
  facilities::SET_COLOURS(console, "w+/b,GR+/N");
  ui::WINDOW(console, 3);
  console.Refresh();
  table.BuildIndexes(store::CatalogueIndexes());
  table.CloseAll();
  return true;
}

}  // namespace app
