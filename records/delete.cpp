#include "records/delete.h"

#include "facilities/error_report.h"
#include "records/artist_order.h"
#include "records/chooser.h"
#include "store/catalogue_names.h"
#include "toolkit/colour.h"
#include "ui/furniture.h"

namespace records {

void DeleteRecords(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("DeleteRecords");
  store::Table& table = ctx.table;
  toolkit::SetColours(ctx.console, "w+/b,GR+/N");
  if (!OpenInArtistOrderUnlessEmpty(ctx)) return;
  for (;;) {
    uint32_t recno = ChooseRecord(ctx, DeleteChooser());
    if (recno == 0) break;
    table.Goto(recno);
    table.MarkDeleted();
    // The pack runs with CD_ART attached and rebuilds it: the order read
    // by the next chooser already matches the packed table.
    table.Pack();
    ui::ShowStatusBox(ctx.console, ui::StatusBox::kBuildingIndexFiles);
    ctx.console.Refresh();
    OpenInArtistOrder(table);
    if (table.RecCount() == 0) break;
  }
  table.CloseAll();
}

void FinishDeletes(store::Table& table) {
  table.Open(store::kCatalogue);
  if (table.raw().HoldsMarked()) {
    if (table.file_system().ExistsAnyCase(store::kArtistIndexFile)) table.AttachIndex(store::kArtistIndex);
    table.Pack();
  }
  table.CloseAll();
}

}  // namespace records
