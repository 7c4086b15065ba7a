#include "records/artist_order.h"

#include "ui/furniture.h"

namespace records {
namespace {

constexpr const char* kArtistIndex = "CD_ART";
constexpr const char* kArtistKey = "ARTIST + TITLE";

// True when CD_ART was missing and has just been built.
bool OpenAndAttach(store::Table& table) {
  table.Open("CD");
  bool missing = !table.file_system().ExistsAnyCase(std::string(kArtistIndex) + ".NTX");
  if (missing) table.BuildIndex(kArtistIndex, kArtistKey);
  table.AttachIndex(kArtistIndex);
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

void RebuildArtistOrder(store::Table& table) {
  if (!OpenAndAttach(table)) table.RebuildAttached();
}

}  // namespace records
