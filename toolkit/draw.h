// Drawing on the screen buffer: WriteAt, ClearArea, DrawFrame, SaveArea,
// RestoreArea. Everything is clipped to the 80 x 25 screen.
#pragma once

#include <string_view>
#include <vector>

#include "facilities/value.h"
#include "toolkit/console.h"

namespace toolkit {

using facilities::Cell;
using facilities::Value;

// Frames, eight CP437 characters clockwise from the top-left corner.
inline constexpr char kSingleFrame[] = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr char kDoubleFrame[] = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

// Writes `text` at (row, col) in the standard colour; the cursor ends after it.
void WriteAt(Console& console, int row, int col, std::string_view text);
// Writes `value` formatted through `picture` ("99/99/99", "99.99", ...).
void WriteAt(Console& console, int row, int col, const Value& value, std::string_view picture);

// Blanks in the standard colour, cursor to the top left of the rectangle.
void ClearArea(Console& console);                                 // whole screen
void ClearArea(Console& console, int top, int left, int bottom);  // to the last column
void ClearArea(Console& console, int top, int left, int bottom, int right);

// Draws the frame in the standard colour; a 9th character fills the inside.
void DrawFrame(Console& console, int top, int left, int bottom, int right, std::string_view frame);

struct SavedArea {
  int top = 0, left = 0, bottom = -1, right = -1;
  std::vector<Cell> cells;
};
SavedArea SaveArea(const Console& console, int top, int left, int bottom, int right);
void RestoreArea(Console& console, const SavedArea& area);

// Sets the attribute byte of every cell of the rectangle; characters stay.
void SetAttributes(Console& console, int top, int left, int bottom, int right, uint8_t attr);

}  // namespace toolkit
