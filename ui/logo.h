// The program's name in block letters, six rows high, drawn with single-line
// box characters (CP437 179, 191, 192, 196, 217, 218) and blanks. The intro
// screen, the main screen and the information screen show it.
#pragma once

#include <array>
#include <string>

#include "toolkit/console.h"

namespace ui {

constexpr int kLogoRows = 6;
constexpr int kLogoWidth = 52;

// The six rows, CP437 bytes, each kLogoWidth wide.
const std::array<std::string, kLogoRows>& LogoRows();

// Draws the logo with its top-left corner at (top_row, left_col), blanks
// included, in the standard colour.
void DrawLogo(toolkit::Console& console, int top_row, int left_col);

}  // namespace ui
