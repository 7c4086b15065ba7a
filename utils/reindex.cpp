/*
 * Opens the catalogue, announces the work, rebuilds its indexes and closes all tables. Refresh
 * comes before BuildIndexes so that the box is on screen during the work.
 */
#include "utils/reindex.h"

#include "facilities/error_report.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "toolkit/colour.h"
#include "ui/furniture.h"

namespace utils {

void ReindexCatalogue(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("ReindexCatalogue");
  ctx.table.Open(store::kCatalogue);
  toolkit::SetColours(ctx.console, "w+/b,GR+/N");
  ui::ShowStatusBox(ctx.console, ui::StatusBox::kBuildingIndexFiles);
  ctx.console.Refresh();
  ctx.table.BuildIndexes(store::CatalogueIndexes());
  ctx.table.CloseAll();
}

}  // namespace utils
