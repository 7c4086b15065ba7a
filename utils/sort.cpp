#include "utils/sort.h"

#include "facilities/error_report.h"
#include "store/catalogue_names.h"
#include "toolkit/draw.h"
#include "ui/furniture.h"

namespace utils {

using facilities::FileSystem;
using facilities::Status;

namespace {

// Removes every file of the folder that names the copy, ignoring case.
Status RemoveCopies(FileSystem& files) {
  auto names = files.List();
  if (!names.ok()) return names.status();
  for (const std::string& name : *names) {
    if (facilities::UpperCase(name) == store::kSortedCopyFile) DISCOTEL_RETURN_IF_ERROR(files.Remove(name));
  }
  return Status::Ok();
}

}  // namespace

Status SortCatalogueFile(store::DbfTable& table, FileSystem& files) {
  DISCOTEL_RETURN_IF_ERROR(table.Open(store::kCatalogue));
  const std::string table_file = table.file_name();
  Status done = [&]() -> Status {
    // A table file that may not be written is not replaced either.
    auto writable = files.Open(table_file, facilities::OpenMode::kReadWrite);
    if (!writable.ok()) return writable.status();
    writable.value().reset();
    // A copy left by a run that was cut short, or any other file of that
    // name: never the only copy of anything while CD.DBF is there.
    DISCOTEL_RETURN_IF_ERROR(RemoveCopies(files));
    // Written under a temporary name, synced, and only then named CDBSORT.DBF.
    DISCOTEL_RETURN_IF_ERROR(table.SortedCopy(store::kSortedCopy, store::kCatalogField));
    table.CloseAll();
    DISCOTEL_RETURN_IF_ERROR(files.Rename(files.Resolve(store::kSortedCopyFile), table_file));
    DISCOTEL_RETURN_IF_ERROR(files.SyncFolder());
    return RemoveCopies(files);
  }();
  if (!done.ok()) {
    table.CloseAll();
    (void)RemoveCopies(files);  // the failure reported is the first one
  }
  return done;
}

void SortCatalogue(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("SortCatalogue");
  toolkit::Console& console = ctx.console;
  const toolkit::SavedArea area = toolkit::SaveArea(console, 11, 19, 15, 55);
  ctx.table.Open(store::kCatalogue);
  if (ctx.table.RecCount() == 0) {
    ui::ShowStatusBox(console, ui::StatusBox::kDatabaseEmpty);
    return;
  }
  ui::ShowStatusBox(console, ui::StatusBox::kSortingDatabase);
  console.Refresh();
  ctx.table.Run([&] { return SortCatalogueFile(ctx.table.raw(), ctx.files()); }, false);
  toolkit::RestoreArea(console, area);
  ctx.table.CloseAll();
}

}  // namespace utils
