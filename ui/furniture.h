// Screen furniture shared by the whole program: the main screen behind the
// menu bar, the numbered status boxes, and box shadows.
#pragma once

#include "toolkit/console.h"

namespace ui {

// The main screen: logo and version on black.
void DrawMainScreen(toolkit::Console& console);
// Status box n (1..8); box 8 waits for one key. Other numbers do nothing.
void ShowStatusBox(toolkit::Console& console, int n);
// Darkens the two columns right of the box and the row below it; attribute
// 0 (or none) means 8, dark grey on black.
void DrawShadow(toolkit::Console& console, int top, int left, int bottom, int right, int attribute = 0);

}  // namespace ui
