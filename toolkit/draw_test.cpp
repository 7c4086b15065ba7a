// Drawing on the screen buffer: text and pictured values, clearing, frames,
// saved areas and attribute changes, all clipped to the screen.
#include "toolkit/draw.h"

#include <gtest/gtest.h>

#include <climits>

#include "facilities/terminal_testing.h"

namespace toolkit {

using facilities::Cell;
using facilities::kScreenCols;
using facilities::kScreenRows;
using facilities::ScreenBuffer;
using facilities::Value;
namespace {

// The standard colour differs from Mark's attribute 0x00, so a marked cell's attribute tells
// whether drawing reached it.
class DrawTest : public ::testing::Test {
 protected:
  DrawTest() : console_(terminal_) { console_.colours().standard = kStandard; }

  // Fills the whole screen with a marker so that every write shows.
  void Mark() {
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) console_.screen().Put(r, c, '.', 0x00);
  }
  std::string Row(int row, int from, int to) { return console_.screen().RowText(row, from, to); }
  Cell At(int row, int col) { return console_.screen().get(row, col); }
  // Looks at characters only but over the whole screen, so it also finds cells written outside the
  // expected place.
  int Count(uint8_t ch) {
    int n = 0;
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) n += At(r, c).ch == ch;
    return n;
  }

  static constexpr uint8_t kStandard = 0x1F;
  facilities::testing::ScriptedTerminal terminal_;
  Console console_;
};

TEST_F(DrawTest, SayAtWritesInTheStandardColourAndMovesTheCursorAfterTheText) {
  WriteAt(console_, 3, 10, "Hello");
  EXPECT_EQ(Row(3, 10, 14), "Hello");
  EXPECT_EQ(At(3, 12).attr, kStandard);
  EXPECT_EQ(At(3, 15).ch, ' ');
  EXPECT_EQ(console_.screen().cursor_row(), 3);
  EXPECT_EQ(console_.screen().cursor_col(), 15);
}

TEST_F(DrawTest, SayAtCutsTextAtTheScreenEdgesAndDropsRowsOffTheScreen) {
  Mark();
  // The text would end at column 82, so "D" and "E" fall off the right edge.
  WriteAt(console_, 0, 77, "ABCDE");
  EXPECT_EQ(Row(0, 77, 79), "ABC");
  EXPECT_EQ(At(1, 0).ch, '.');  // no wrap onto the next row
  WriteAt(console_, 1, -2, "XYZ");
  EXPECT_EQ(Row(1, 0, 1), "Z.");
  WriteAt(console_, 25, 0, "gone");
  WriteAt(console_, -1, 0, "gone");
  // The extreme columns check that adding the text's length to the column does not overflow int.
  WriteAt(console_, 5, INT_MAX, "gone");
  WriteAt(console_, 5, INT_MIN, "gone");
  EXPECT_EQ(Count('g'), 0);
  // Whatever position the last call asked for, the cursor must lie on a cell.
  EXPECT_TRUE(ScreenBuffer::Contains(console_.screen().cursor_row(), console_.screen().cursor_col()));
}

TEST_F(DrawTest, SayAtShowsValuesThroughPictures) {
  struct Case {
    Value value;
    const char* picture;
    const char* shown;
  };
  const Case cases[] = {
      {std::string(8, ' '), "99/99/99", "  /  /  "},
      {std::string("12/25/93"), "99/99/99", "12/25/93"},
      {3.45, "99.99", " 3.45"},
      {0.0, "99.99", " 0.00"},
      {12.0, "99", "12"},
      {1234567.0, "9999999999", "   1234567"},
      {std::string("abc"), "!XXX", "Abc "},  // "!" upper-cases its own position only
      {true, "Y", "Y"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    WriteAt(console_, row, 0, c.value, c.picture);
    // The length of the expected text sets the last column compared, so padding blanks in it
    // count.
    EXPECT_EQ(Row(row, 0, static_cast<int>(std::string(c.shown).size()) - 1), c.shown);
    ++row;
  }
}

TEST_F(DrawTest, ClearAreaInItsThreeForms) {
  Mark();
  ClearArea(console_, 2, 5, 3, 7);
  EXPECT_EQ(Row(2, 4, 8), ".   .");
  EXPECT_EQ(Row(3, 4, 8), ".   .");
  EXPECT_EQ(Row(4, 5, 7), "...");
  EXPECT_EQ(At(2, 5).attr, kStandard);
  EXPECT_EQ(console_.screen().cursor_row(), 2);
  EXPECT_EQ(console_.screen().cursor_col(), 5);

  // Without a right column the area runs to column 79: ten blanks from column 70.
  ClearArea(console_, 10, 70, 10);
  EXPECT_EQ(Row(10, 69, 79), ".          ");

  Mark();
  // Moves the cursor away from the corner, so that its return to (0, 0) shows.
  console_.screen().SetCursor(9, 9);
  ClearArea(console_);
  EXPECT_EQ(Count('.'), 0);
  EXPECT_EQ(At(24, 79).attr, kStandard);
  EXPECT_EQ(console_.screen().cursor_row(), 0);
  EXPECT_EQ(console_.screen().cursor_col(), 0);
}

TEST_F(DrawTest, RectanglesOffTheScreenOrUpsideDownAreClippedOrIgnored) {
  Mark();
  ClearArea(console_, 23, 78, 40, 200);
  // Rows 23 and 24 by columns 78 and 79 are all that is left after clipping.
  EXPECT_EQ(Count(' '), 4);
  ClearArea(console_, 5, 5, 4, 10);  // bottom above top
  ClearArea(console_, 5, 10, 6, 9);  // right left of left
  ClearArea(console_, INT_MIN, INT_MIN, INT_MIN, INT_MIN);
  // Still the four from before: the upside-down rectangles and the one far off the screen changed
  // nothing.
  EXPECT_EQ(Count(' '), 4);
  // Clipping leaves the single cell (0, 0).
  SetAttributes(console_, -10, -10, 0, 0, 0x42);
  EXPECT_EQ(At(0, 0).attr, 0x42);
  EXPECT_EQ(At(0, 0).ch, '.');
  EXPECT_EQ(At(1, 0).attr, 0x00);
  DrawFrame(console_, -1, -1, 30, 90, kSingleFrame);  // only the off-screen lines
  EXPECT_EQ(Count('\xB3'), 0);
  EXPECT_GE(console_.screen().cursor_row(), 0);
}

// The digits show which part goes where: 1, 3, 5 and 7 are the corners, 2 and 6 the top and bottom
// lines, 4 and 8 the right and left sides.
TEST_F(DrawTest, DrawFrameDrawsEightCharactersClockwiseAndANinthFills) {
  Mark();
  DrawFrame(console_, 1, 2, 4, 6, "12345678");
  EXPECT_EQ(Row(1, 2, 6), "12223");
  EXPECT_EQ(Row(2, 2, 6), "8...4");
  EXPECT_EQ(Row(3, 2, 6), "8...4");
  EXPECT_EQ(Row(4, 2, 6), "76665");
  EXPECT_EQ(At(1, 2).attr, kStandard);
  EXPECT_EQ(At(2, 3).attr, 0x00);  // inside untouched

  DrawFrame(console_, 10, 10, 12, 13, std::string(kDoubleFrame) + "#");
  EXPECT_EQ(Row(10, 10, 13), "\xC9\xCD\xCD\xBB");
  // Between the lines only columns 11 and 12 of this row are left for the ninth character.
  EXPECT_EQ(Row(11, 10, 13), "\xBA##\xBA");
  EXPECT_EQ(Row(12, 10, 13), "\xC8\xCD\xCD\xBC");
  EXPECT_EQ(At(11, 11).attr, kStandard);
}

TEST_F(DrawTest, SaveAndRestoreBringBackCharactersAndColours) {
  WriteAt(console_, 5, 5, "keep me");
  SavedArea saved = SaveArea(console_, 4, 4, 6, 12);
  // Clearing in a different colour lets the attribute tell restored cells from those outside the
  // saved area.
  console_.colours().standard = 0x40;
  ClearArea(console_);
  RestoreArea(console_, saved);
  EXPECT_EQ(Row(5, 5, 11), "keep me");
  EXPECT_EQ(At(5, 5).attr, kStandard);
  EXPECT_EQ(At(0, 0).attr, 0x40);
}

TEST_F(DrawTest, SavedAreaPartlyOffTheScreenRestoresItsVisiblePart) {
  WriteAt(console_, 24, 78, "AB");
  SavedArea saved = SaveArea(console_, 23, 78, 30, 90);
  // Rows 23 and 24 by columns 78 and 79: cells off the screen are not stored.
  EXPECT_EQ(saved.cells.size(), 4u);
  ClearArea(console_);
  RestoreArea(console_, saved);
  EXPECT_EQ(Row(24, 78, 79), "AB");
  // A hand-made area with too few cells restores what it has and no more.
  SavedArea short_area{0, 0, 2, 79, {Cell{'Z', 0x07}}};
  RestoreArea(console_, short_area);
  EXPECT_EQ(At(0, 0).ch, 'Z');
  // The area claims 3 rows of 80 cells but holds one, so index 1 already ends the restore.
  EXPECT_EQ(At(0, 1).ch, ' ');
  // The width here is one more than INT_MAX, so it has to be computed in 64 bits; with no cells
  // the restore ends at index 0.
  SavedArea wild{0, 0, INT_MAX, INT_MAX, {}};
  RestoreArea(console_, wild);
}

}  // namespace
}  // namespace toolkit
