// The record sheet: one CD on one printed page, as "Print A Record" and the
// full report print it, and the heading mark that opens the sheet and every
// page of the short and condensed reports.
#pragma once

#include <string>
#include <string_view>

#include "store/table.h"
#include "ui/action_context.h"

namespace output {

inline constexpr std::string_view kHeadingMark = "[DISCOTEL 3.1]";

// Prints the sheet of the current record of the open table CD with
// positioned output, which the caller has routed to the printer. Song lines
// run from row 13, one per song up to NO_OF_TRAK (at most the fifty slots).
// Sends no form feed: the caller ends the page.
void PrintRecordSheet(ui::ActionContext& ctx);

// The numeric field `name` of the current record right-aligned in the
// field's own width with its own decimals ("  74.25" for LENGTH); all "*"
// when the value does not fit.
std::string NumberInFieldWidth(store::Table& table, std::string_view name);
// A number as digits with `decimals` decimals and no leading blanks.
std::string Digits(double value, int decimals = 0);

}  // namespace output
