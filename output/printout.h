// What the output routines share around a printout: the box that tells the
// user a printout did not reach the printer, and the screen view that shows
// a report's lines when no printer is ready.
#pragma once

#include <string>
#include <vector>

#include "facilities/status.h"
#include "toolkit/console.h"

namespace output {

// When `status` is a failure: a box (rows 8 to 15, columns 10 to 69, bright
// white on red) saying the printout did not reach the printer and why,
// until a key is pressed; then the screen under it is put back. Nothing
// for OK.
void ShowPrinterFailure(toolkit::Console& console, const facilities::Status& status);

// The leaving line at the foot of the screen view.
inline constexpr char kViewHelp[] = " \x18\x19\x1b\x1a PgUp PgDn Home End   Esc to return to the menu";

// Shows `lines` one under another on rows 0 to 23, a screen at a time, with
// kViewHelp and the place in the text ("Lines 25-48 of 79") on row 24.
// PgDn, PgUp, Home, End (Ctrl+PgUp and Ctrl+PgDn too), Up and Down move;
// Right and Left move 20 columns along lines wider than the screen; Esc
// leaves.
void ViewLines(toolkit::Console& console, const std::vector<std::string>& lines);

}  // namespace output
