// The artist/title order CD_ART as record maintenance uses it: attached to
// the table before a chooser, rebuilt after every change to the table.
#pragma once

#include "store/table.h"

namespace records {

// Opens CD with CD_ART attached, at the first record in artist/title
// order. A CD_ART.NTX that is missing is built first (start-up builds it,
// but it may have been removed since).
void OpenInArtistOrder(store::Table& table);

// Opens CD with CD_ART attached and rebuilds CD_ART from the table.
void RebuildArtistOrder(store::Table& table);

}  // namespace records
