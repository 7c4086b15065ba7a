/*
 * Keeps coordinates that are off the screen from indexing the cell array, which lies row after
 * row. Reads and writes that miss leave it as it was, while the cursor is pulled to the nearest
 * edge. The text views read through get, so they do no indexing of their own.
 */
#include "facilities/screen.h"

#include <algorithm>

namespace facilities {

Cell& ScreenBuffer::at(int row, int col) {
  if (!Contains(row, col)) {
    scratch_ = Cell{};
    return scratch_;
  }
  return cells_[static_cast<size_t>(row * kScreenCols + col)];
}

Cell ScreenBuffer::get(int row, int col) const {
  if (!Contains(row, col)) return Cell{};
  return cells_[static_cast<size_t>(row * kScreenCols + col)];
}

void ScreenBuffer::Put(int row, int col, uint8_t ch, uint8_t attr, bool highlight) {
  if (!Contains(row, col)) return;
  at(row, col) = Cell{ch, attr, highlight};
}

std::string ScreenBuffer::RowText(int row, int from, int to) const {
  std::string text;
  // Columns are cut to 0..79, so -3..200 gives 80 characters; from above to gives none.
  for (int col = std::max(from, 0); col <= std::min(to, kLastCol); ++col) {
    text.push_back(static_cast<char>(get(row, col).ch));
  }
  return text;
}

std::string ScreenBuffer::Dump() const {
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    if (row < 10) out.push_back(' ');
    out.append(std::to_string(row));
    out.push_back('|');
    out.append(RowText(row));
    out.append("|\n");
  }
  return out;
}

void ScreenBuffer::SetCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 0, kLastRow);
  cursor_col_ = std::clamp(col, 0, kLastCol);
}

}  // namespace facilities
