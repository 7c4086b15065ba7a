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

// Opens CD with CD_ART attached and rebuilds CD_ART from the table.
void RebuildArtistOrder(store::Table& table);

}  // namespace records
