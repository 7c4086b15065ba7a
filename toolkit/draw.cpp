/*
 * Writes characters, colours and cursor positions into the console's screen buffer. The rectangle
 * routines turn their corners into a Clip, which may be empty, and walk its cells row by row;
 * WriteAt instead tests each column as it goes. Text, clearing and frames take the console's
 * standard colour at the time of the call. A SavedArea passes from SaveArea to RestoreArea, which
 * depends on its cells being stored row by row.
 */
#include "toolkit/draw.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/picture.h"

namespace toolkit {

using facilities::kLastCol;
using facilities::kLastRow;
using facilities::kScreenCols;
using facilities::ScreenBuffer;
using facilities::Value;
namespace {

// A rectangle cut to the screen; empty when nothing of it is on the screen
// or when it is given upside down.
struct Clip {
  int top, left, bottom, right;
  bool empty() const { return top > bottom || left > right; }
};

// Top and left are only raised to 0, bottom and right only lowered to the last row and column. A
// rectangle wholly off the screen thus ends up reversed, that is, empty: rows 30 to 40 become top
// 30, bottom 24.
Clip ClipToScreen(int64_t top, int64_t left, int64_t bottom, int64_t right) {
  return Clip{static_cast<int>(std::max<int64_t>(top, 0)), static_cast<int>(std::max<int64_t>(left, 0)),
              static_cast<int>(std::min<int64_t>(bottom, kLastRow)),
              static_cast<int>(std::min<int64_t>(right, kLastCol))};
}

void Fill(ScreenBuffer& screen, const Clip& clip, uint8_t ch, uint8_t attr) {
  if (clip.empty()) return;
  for (int row = clip.top; row <= clip.bottom; ++row) {
    for (int col = clip.left; col <= clip.right; ++col) screen.Put(row, col, ch, attr);
  }
}

}  // namespace

void WriteAt(Console& console, int row, int col, std::string_view text) {
  ScreenBuffer& screen = console.screen();
  uint8_t attr = console.colours().standard;
  for (size_t i = 0; i < text.size(); ++i) {
    int64_t c = static_cast<int64_t>(col) + static_cast<int64_t>(i);
    // Columns left of the screen are skipped, but the first one past the right edge ends the loop.
    // "XYZ" at column -2 shows only its "Z", at column 0.
    if (c > kLastCol) break;
    if (c >= 0) screen.Put(row, static_cast<int>(c), static_cast<uint8_t>(text[i]), attr);
  }
  int64_t end = static_cast<int64_t>(col) + static_cast<int64_t>(text.size());
  // The end is brought within one column of the screen before the cast to int: "ABCDE" at column
  // 77 ends at 82 and is given to SetCursor as 80.
  screen.SetCursor(row, static_cast<int>(std::clamp<int64_t>(end, -1, kScreenCols)));
}

void WriteAt(Console& console, int row, int col, const Value& value, std::string_view picture) {
  WriteAt(console, row, col, picture::Format(value, picture));
}

void ClearArea(Console& console) { ClearArea(console, 0, 0, kLastRow, kLastCol); }

void ClearArea(Console& console, int top, int left, int bottom) {
  ClearArea(console, top, left, bottom, kLastCol);
}

void ClearArea(Console& console, int top, int left, int bottom, int right) {
  Fill(console.screen(), ClipToScreen(top, left, bottom, right), ' ', console.colours().standard);
  // The corner goes in as given, not clipped, and this happens even when the rectangle was empty.
  console.screen().SetCursor(top, left);
}

void DrawFrame(Console& console, int top, int left, int bottom, int right, std::string_view frame) {
  ScreenBuffer& screen = console.screen();
  const uint8_t attr = console.colours().standard;
  // Missing frame characters are blanks.
  auto part = [&](size_t i) -> uint8_t { return i < frame.size() ? static_cast<uint8_t>(frame[i]) : ' '; };
  // An upside-down frame draws nothing and leaves the cursor alone.
  if (top > bottom || left > right) return;
  if (frame.size() > 8) {
    Fill(screen, ClipToScreen(int64_t{top} + 1, int64_t{left} + 1, int64_t{bottom} - 1, int64_t{right} - 1),
         part(8), attr);
  }
  // Lines first, corners last, so that a frame one row or column thick
  // still shows its corners.
  Fill(screen, ClipToScreen(top, int64_t{left} + 1, top, int64_t{right} - 1), part(1), attr);
  Fill(screen, ClipToScreen(bottom, int64_t{left} + 1, bottom, int64_t{right} - 1), part(5), attr);
  Fill(screen, ClipToScreen(int64_t{top} + 1, left, int64_t{bottom} - 1, left), part(7), attr);
  Fill(screen, ClipToScreen(int64_t{top} + 1, right, int64_t{bottom} - 1, right), part(3), attr);
  // Later parts win where edges coincide: "12345678" on a single row five columns wide shows as
  // "76665", the bottom line with its corners.
  screen.Put(top, left, part(0), attr);
  screen.Put(top, right, part(2), attr);
  screen.Put(bottom, right, part(4), attr);
  screen.Put(bottom, left, part(6), attr);
  screen.SetCursor(static_cast<int>(std::min<int64_t>(int64_t{top} + 1, kLastRow)),
                   static_cast<int>(std::min<int64_t>(int64_t{left} + 1, kLastCol)));
}

SavedArea SaveArea(const Console& console, int top, int left, int bottom, int right) {
  // Only the part on the screen is kept; RestoreArea puts back exactly it.
  Clip clip = ClipToScreen(top, left, bottom, right);
  SavedArea area;
  // The default area has bottom -1, which RestoreArea finds empty, so restoring it does nothing.
  if (clip.empty()) return area;
  area.top = clip.top;
  area.left = clip.left;
  area.bottom = clip.bottom;
  area.right = clip.right;
  for (int row = clip.top; row <= clip.bottom; ++row) {
    for (int col = clip.left; col <= clip.right; ++col) area.cells.push_back(console.screen().get(row, col));
  }
  return area;
}

void RestoreArea(Console& console, const SavedArea& area) {
  Clip clip = ClipToScreen(area.top, area.left, area.bottom, area.right);
  // Cells are counted from the area's own top-left corner, so an area whose corner is off the
  // screen is refused. SaveArea stores the clipped corner and so passes this test.
  if (clip.empty() || clip.top != area.top || clip.left != area.left) return;
  // The width is the area's, not the clip's, so that rows are found where they were stored. For an
  // area from (4, 4) to (6, 12) it is 9, and cell (5, 5) has index 1 * 9 + 1 = 10.
  size_t width = static_cast<size_t>(int64_t{area.right} - area.left + 1);
  for (int row = clip.top; row <= clip.bottom; ++row) {
    for (int col = clip.left; col <= clip.right; ++col) {
      size_t i = static_cast<size_t>(row - area.top) * width + static_cast<size_t>(col - area.left);
      if (i >= area.cells.size()) return;  // a hand-made area with too few cells
      console.screen().at(row, col) = area.cells[i];
    }
  }
}

void SetAttributes(Console& console, int top, int left, int bottom, int right, uint8_t attr) {
  Clip clip = ClipToScreen(top, left, bottom, right);
  if (clip.empty()) return;
  for (int row = clip.top; row <= clip.bottom; ++row) {
    for (int col = clip.left; col <= clip.right; ++col) console.screen().at(row, col).attr = attr;
  }
}

}  // namespace toolkit
