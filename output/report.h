// The catalogue reports of the Reports menu: the full report (one record
// sheet per CD), the short report (nine-line blocks, five CDs on the first
// page and six on each later one) and the condensed report (one line per CD
// in artist and title order, 59 then 60 a page).
//
// The full and short reports print in one of ten orders picked from a list;
// the order is a temporary index file, temp.ntx, which is erased when the
// report ends, whichever way it ends (the table and index closed first), as
// is one that an interrupted run left behind. Each report is one printout
// (one job). With no printer ready the short and condensed reports are
// shown on the screen instead; the full report then prints nothing.
#pragma once

#include <string>
#include <vector>

#include "ui/action_context.h"

namespace output {

// The three reports, in the Reports menu's order.
enum class ReportKind { kFull, kShort, kCondensed };

void RunReport(ui::ActionContext& ctx, ReportKind kind);

}  // namespace output
