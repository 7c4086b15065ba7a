// Screen furniture shared by the whole program: the main screen behind the
// menu bar, the numbered status boxes, and box shadows.
#pragma once

#include "toolkit/console.h"

namespace ui {

// The main screen: logo and version on black.
void DrawMainScreen(toolkit::Console& console);
// The status boxes, numbered as the screens' design (and the comments and
// tests here) know them. The zap warning holds the zap's question; the empty
// box waits for one key.
enum class StatusBox {
  kClosingFiles = 1,
  kSortingDatabase = 2,
  kBuildingIndexFiles = 3,
  kUpdatingDataFiles = 4,
  kPreparingDataFiles = 5,
  kZapWarning = 6,
  kBuildingDatabase = 7,
  kDatabaseEmpty = 8,
};

// Draws status box `box`; a value that names no box does nothing.
void ShowStatusBox(toolkit::Console& console, StatusBox box);
// Darkens the two columns right of the box and the row below it; attribute
// 0 (or none) means 8, dark grey on black.
void DrawShadow(toolkit::Console& console, int top, int left, int bottom, int right, int attribute = 0);

}  // namespace ui
