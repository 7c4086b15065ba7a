// ReindexCatalogue ("Reindex the Data Base"): the eight index files of the
// catalogue built afresh. The menu runs it, and so does start-up when the
// artist index is missing.
#pragma once

#include "ui/action_context.h"

namespace utils {

// Opens CD, colours "w+/b,GR+/N", status box 3, builds the eight index
// files in their order (one read of the table), closes all tables.
void ReindexCatalogue(ui::ActionContext& ctx);

}  // namespace utils
