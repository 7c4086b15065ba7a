// What the output routines share around a printout: the box that tells the
// user a printout did not reach the printer, and the screen view that shows
// a report's lines when no printer is ready.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "facilities/status.h"
#include "toolkit/console.h"

namespace output {

// When `status` is a failure: a box (rows 8 to 15, columns 10 to 69, bright
// white on red) saying the printout did not reach the printer and why (in
// up to three lines, folded by FoldText),
// until a key is pressed; then the screen under it is put back. Nothing
// for OK.
void ShowPrinterFailure(toolkit::Console& console, const facilities::Status& status);

// `text` in at most `rows` lines of at most `width` characters, each line
// ending at a blank and a bracketed group, such as "(exit status 1)", kept
// on one line; a word or group wider than a line is cut. Text that does not
// fit ends the last line with "...".
std::vector<std::string> FoldText(std::string_view text, size_t width, size_t rows);

// The leaving line at the foot of the screen view.
inline constexpr char kViewHelp[] = " \x18\x19\x1b\x1a PgUp PgDn Home End   Esc to return to the menu";

// Shows `lines` one under another on rows 0 to 23, a screen at a time, with
// kViewHelp and the place in the text ("Lines 25-48 of 79") on row 24.
// PgDn, PgUp, Home, End (Ctrl+PgUp and Ctrl+PgDn too), Up and Down move;
// Right and Left move 20 columns along lines wider than the screen; Esc
// leaves.
void ViewLines(toolkit::Console& console, const std::vector<std::string>& lines);

}  // namespace output
