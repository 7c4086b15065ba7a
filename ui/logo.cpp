/*
 * Turns letters drawn in UTF-8 into single-byte CP437 rows and writes them to the console. The
 * conversion runs once, on the first call of LogoRows, and later calls return the same stored
 * rows, which DrawLogo writes one below the other.
 */
#include "ui/logo.h"

#include <string_view>

#include "toolkit/draw.h"

namespace ui {
namespace {

// The letters as drawn with Unicode box characters; each is turned into
// its CP437 byte below. Two blanks stand between letters.
constexpr std::string_view kLetters[kLogoRows] = {
    "┌──┐   ───  ┌────  ┌────  ┌───┐  ─────  ┌────  │    ",
    "│  └┐   │   │      │      │   │    │    │      │    ",
    "│   │   │   └───┐  │      │   │    │    └───   │    ",
    "│   │   │       │  │      │   │    │    ┌───   │    ",
    "│  ┌┘   │       │  │      │   │    │    │      │    ",
    "└──┘   ───  ────┘  └────  └───┘    │    └────  └────",
};

// Matches whole glyphs at the front of the text, so the three UTF-8 bytes of a box character
// become one output byte and the columns line up.
std::string ToCp437(std::string_view utf8) {
  struct Box {
    std::string_view glyph;
    char cp437;
  };
  static constexpr Box kBoxes[] = {{"│", '\xB3'}, {"┐", '\xBF'}, {"└", '\xC0'},
                                   {"─", '\xC4'}, {"┘", '\xD9'}, {"┌", '\xDA'}};
  std::string out;
  while (!utf8.empty()) {
    bool matched = false;
    for (const Box& box : kBoxes) {
      if (utf8.starts_with(box.glyph)) {
        out.push_back(box.cp437);
        utf8.remove_prefix(box.glyph.size());
        matched = true;
        break;
      }
    }
    // A byte that begins no listed glyph gives one blank, which is how the spaces pass through.
    if (!matched) {
      out.push_back(' ');
      utf8.remove_prefix(1);
    }
  }
  // Cuts or pads the row so that it has exactly the promised width.
  out.resize(kLogoWidth, ' ');
  return out;
}

}  // namespace

const std::array<std::string, kLogoRows>& LogoRows() {
  static const std::array<std::string, kLogoRows> rows = [] {
    std::array<std::string, kLogoRows> built;
    for (int i = 0; i < kLogoRows; ++i) built[static_cast<size_t>(i)] = ToCp437(kLetters[i]);
    return built;
  }();
  return rows;
}

void DrawLogo(toolkit::Console& console, int top_row, int left_col) {
  for (int i = 0; i < kLogoRows; ++i) {
    toolkit::WriteAt(console, top_row + i, left_col, LogoRows()[static_cast<size_t>(i)]);
  }
}

}  // namespace ui
