/*
 * Opens the catalogue with its artist/title order attached and keeps that order current. The
 * opening routines share one helper, which builds a missing order and reports that it did, so a
 * rebuild does not repeat work just done.
 */
#include "records/artist_order.h"

#include "store/catalogue_names.h"
#include "ui/furniture.h"

namespace records {
namespace {

// True when CD_ART was missing and has just been built.
bool OpenAndAttach(store::Table& table) {
  table.Open(store::kCatalogue);
  // Asked before the build, which creates the file and would change the answer.
  bool missing = !table.file_system().ExistsAnyCase(store::kArtistIndexFile);
  if (missing) table.BuildIndex(store::kArtistIndex, store::kArtistKey);
  table.AttachIndex(store::kArtistIndex);
  return missing;
}

}  // namespace

void OpenInArtistOrder(store::Table& table) { OpenAndAttach(table); }

bool OpenInArtistOrderUnlessEmpty(ui::ActionContext& ctx) {
  OpenInArtistOrder(ctx.table);
  if (ctx.table.RecCount() != 0) return true;
  ui::ShowStatusBox(ctx.console, ui::StatusBox::kDatabaseEmpty);
  ctx.table.CloseAll();
  return false;
}

void CheckArtistOrder(store::Table& table) {
  if (!table.file_system().ExistsAnyCase(store::kArtistIndexFile)) return;
  table.raw().CheckIndex(store::kArtistIndex).IgnoreError();
}

void RebuildArtistOrder(store::Table& table) {
  if (!OpenAndAttach(table)) table.RebuildAttached();
}

}  // namespace records
