// The artist/title order CD_ART as record maintenance uses it: attached to
// the table before a chooser, rebuilt after every change to the table.
#pragma once

#include "store/table.h"
#include "ui/action_context.h"

namespace records {

// Opens CD with CD_ART attached, at the first record in artist/title
// order. A CD_ART.NTX that is missing is built first (start-up builds it,
// but it may have been removed since).
void OpenInArtistOrder(store::Table& table);

// OpenInArtistOrder for a routine that chooses or lists CDs: when CD holds
// none, shows the "DataBase is Empty!" window, closes CD and is false.
bool OpenInArtistOrderUnlessEmpty(ui::ActionContext& ctx);

// Reads and checks CD_ART over the open table CD, when there is one, so
// that the first chooser attaches it without reading it whole: start-up
// does this once. Nothing is changed or shown; a damaged CD_ART is left
// for the chooser to rebuild as it would anyway.
void CheckArtistOrder(store::Table& table);

// Opens CD with CD_ART attached and rebuilds CD_ART from the table.
void RebuildArtistOrder(store::Table& table);

}  // namespace records
