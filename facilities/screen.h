// The 80 x 25 text screen as a buffer of cells.
//
// Every drawing routine writes into a ScreenBuffer; a Terminal shows it.
// A cell holds a CP437 character byte and a PC attribute byte: low four bits
// the foreground colour, high four bits the background; and whether it is
// part of the highlight. Rows 0..24 and
// columns 0..79; writes outside the screen are dropped, reads outside it
// return a blank cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace facilities {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
constexpr int kLastRow = kScreenRows - 1;
constexpr int kLastCol = kScreenCols - 1;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  // Part of the highlight: a list's current row, the entry being edited.
  // Where no colours are shown, the terminal shows the highlight, and only
  // it, in reverse video.
  bool highlight = false;
  bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
 public:
  static bool Contains(int row, int col) {
    return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
  }

  // The cell at (row, col); outside the screen a scratch cell that is
  // reset on every call, so writes to it are lost.
  Cell& at(int row, int col);
  Cell get(int row, int col) const;
  void Put(int row, int col, uint8_t ch, uint8_t attr, bool highlight = false);

  // The characters of one row (CP437 bytes), 80 of them; from..to inclusive.
  std::string RowText(int row, int from = 0, int to = kLastCol) const;
  // All 25 rows, one line each, for test failure messages.
  std::string Dump() const;

  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  // Moves the cursor, clamped to the screen.
  void SetCursor(int row, int col);
  bool cursor_visible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }

  bool operator==(const ScreenBuffer& other) const { return cells_ == other.cells_; }

 private:
  std::array<Cell, kScreenRows * kScreenCols> cells_{};
  Cell scratch_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = true;
};

// The colours in force: the five slots of a colour spec, as attribute bytes.
struct ColourSet {
  uint8_t standard = 0x07;    // W/N
  uint8_t enhanced = 0x70;    // N/W
  uint8_t border = 0x00;      // N/N
  uint8_t background = 0x00;  // N/N
  uint8_t unselected = 0x70;  // N/W
  bool operator==(const ColourSet&) const = default;
};

}  // namespace facilities
