// Screen furniture: the main screen, every status box with its cells and the
// colours it leaves, and the shadow rules.
#include "ui/furniture.h"

#include <gtest/gtest.h>

#include <climits>

#include "facilities/terminal_testing.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"
#include "ui/logo.h"

namespace ui {
namespace {

using facilities::Cell;
using facilities::ColourSet;
using facilities::ScreenBuffer;
using facilities::testing::ScriptedTerminal;
using toolkit::Console;

// No test draws with this attribute, so a cell that still has it was not touched.
constexpr uint8_t kFill = 0x71;  // what every cell holds before a test draws

// Each test starts from a screen full of one known character and attribute. The helpers describe
// areas as sorted lists of cells, so a single comparison catches both missing cells and stray
// ones.
class FurnitureTest : public ::testing::Test {
 protected:
  FurnitureTest() : console_(terminal_) {
    for (int r = 0; r < facilities::kScreenRows; ++r)
      for (int c = 0; c < facilities::kScreenCols; ++c) console_.screen().Put(r, c, 'x', kFill);
    // These colours differ from the ones the boxes set, which makes it visible which entries a box
    // replaces and which it keeps.
    toolkit::SetColours(console_, "G/N,B/W,R/N,N/N,RB/W");
  }
  Cell At(int r, int c) const { return console_.screen().get(r, c); }
  std::string Row(int r, int from, int to) const { return console_.screen().RowText(r, from, to); }
  // The cells whose attribute is `attr`, as a set of (row, col) for comparing.
  std::vector<std::pair<int, int>> CellsWith(uint8_t attr) const {
    std::vector<std::pair<int, int>> found;
    for (int r = 0; r < facilities::kScreenRows; ++r)
      for (int c = 0; c < facilities::kScreenCols; ++c)
        if (At(r, c).attr == attr) found.emplace_back(r, c);
    return found;
  }
  // Both corners are included, and a bottom above the top or a right before the left gives an
  // empty list.
  static std::vector<std::pair<int, int>> Rect(int top, int left, int bottom, int right) {
    std::vector<std::pair<int, int>> cells;
    for (int r = top; r <= bottom; ++r)
      for (int c = left; c <= right; ++c) cells.emplace_back(r, c);
    return cells;
  }
  // The two strips of a shadow overlap at the corner, and CellsWith reports a cell once, so
  // duplicates have to go. For the box 11,24,14,49 the shared cells are columns 50 and 51 of row
  // 15.
  static std::vector<std::pair<int, int>> Union(std::vector<std::pair<int, int>> a,
                                                const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
  }

  // The terminal is declared first because members are built in declaration order and the console
  // is constructed from it.
  ScriptedTerminal terminal_;
  Console console_;
};

TEST_F(FurnitureTest, ShadowsOfTheBoxesTheProgramDraws) {
  struct Case {
    int top, left, bottom, right;
    int strip_top, strip_bottom, strip_left;  // right strip rows, its first column
    int bottom_row, bottom_from, bottom_to;   // bottom strip
  };
  // In the first case the box ends at row 14 and column 49. Its right strip covers rows 12 to 15
  // from column 50, and its bottom strip covers row 15 from column 26 to 51.
  const Case cases[] = {
      {11, 24, 14, 49, 12, 15, 50, 15, 26, 51}, {11, 21, 15, 51, 12, 16, 52, 16, 23, 53},
      {11, 24, 14, 55, 12, 15, 56, 15, 26, 57}, {12, 10, 21, 64, 13, 22, 65, 22, 12, 66},
      {10, 10, 19, 64, 11, 20, 65, 20, 12, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "," << c.left << "," << c.bottom << "," << c.right);
    // The screen is filled again for each case, or the shadow of the case before would be counted
    // too.
    for (int r = 0; r < facilities::kScreenRows; ++r)
      for (int col = 0; col < facilities::kScreenCols; ++col) console_.screen().Put(r, col, 'x', kFill);
    DrawShadow(console_, c.top, c.left, c.bottom, c.right, 8);
    auto expected = Union(Rect(c.strip_top, c.strip_left, c.strip_bottom, c.strip_left + 1),
                          Rect(c.bottom_row, c.bottom_from, c.bottom_row, c.bottom_to));
    EXPECT_EQ(CellsWith(8), expected);
  }
}

TEST_F(FurnitureTest, ShadowOfAOneRowBoxHasOnlyTheBottomStrip) {
  // One row: only the bottom strip.
  DrawShadow(console_, 5, 10, 5, 20);
  // The attribute argument is left out here, so this also checks that the default of 0 turns into
  // 8.
  EXPECT_EQ(CellsWith(8), Rect(6, 12, 6, 22));
}

// Columns 10 and 11 differ by 1, below the 2 that the bottom strip needs. The right strip still
// reaches down to row 8, one below the box.
TEST_F(FurnitureTest, ShadowOfABoxTwoColumnsWideHasOnlyTheRightStrip) {
  DrawShadow(console_, 5, 10, 7, 11, 0);
  EXPECT_EQ(CellsWith(8), Rect(6, 12, 8, 13));
}

TEST_F(FurnitureTest, ShadowAttributeUsesItsLowByteAndZeroMeansEight) {
  DrawShadow(console_, 1, 1, 2, 5, 0x142);  // low byte 0x42
  // The bottom strip of this box lies on row 3 and starts at column 3, two columns in from the
  // left edge.
  EXPECT_EQ(At(3, 3).attr, 0x42);
  DrawShadow(console_, 10, 1, 11, 5, 0x100);  // low byte 0: dark grey
  EXPECT_EQ(At(12, 3).attr, 8);
}

TEST_F(FurnitureTest, ShadowKeepsTheCharactersUnderIt) {
  toolkit::WriteAt(console_, 15, 26, "readable");
  // The text begins at the first cell of the bottom strip, so all eight of its characters are
  // darkened.
  DrawShadow(console_, 11, 24, 14, 49);
  EXPECT_EQ(Row(15, 26, 33), "readable");
  EXPECT_EQ(At(15, 26).attr, 8);
}

TEST_F(FurnitureTest, ShadowWithRightLeftOfLeftUsesAnUnsignedDifference) {
  // right - left = -1 is 65535 unsigned, so the bottom strip is asked for,
  // but its columns left+2 .. right+2 are an empty range; the right strip
  // is drawn as usual.
  DrawShadow(console_, 5, 10, 7, 9);
  EXPECT_EQ(CellsWith(8), Rect(6, 10, 8, 11));
}

TEST_F(FurnitureTest, ShadowCellsBeyondTheScreenAreDropped) {
  ScreenBuffer before = console_.screen();
  // The right strip would need columns 80 and 81, and the bottom strip row 25, all just past the
  // last cell.
  DrawShadow(console_, 20, 70, 24, 79);  // strips wholly beyond the edges
  EXPECT_TRUE(CellsWith(8).empty());
  DrawShadow(console_, 20, 60, 24, 78);  // right strip half on the screen
  // Column 79 is the visible half of the strip in columns 79 and 80, and row 25 is cut from its
  // lower end.
  EXPECT_EQ(CellsWith(8), Rect(21, 79, 24, 79));
  // At the integer limits the edge sums must not wrap round to the screen. The second box has one
  // row and one column, so it asks for no strip at all.
  DrawShadow(console_, INT_MAX - 1, INT_MIN, INT_MAX, INT_MAX, 8);
  DrawShadow(console_, INT_MIN, INT_MAX, INT_MIN, INT_MAX);
  EXPECT_EQ(CellsWith(8), Rect(21, 79, 24, 79));
  EXPECT_EQ(console_.screen().RowText(0), before.RowText(0));
}

TEST_F(FurnitureTest, MainScreenShowsTheLogoAndVersionOnBlack) {
  DrawMainScreen(console_);
  for (int i = 0; i < kLogoRows; ++i) EXPECT_EQ(Row(11 + i, 12, 12 + kLogoWidth - 1), LogoRows()[i]);
  // The version text takes 30 of the 68 columns from 12 to 79, which leaves 38 blanks.
  EXPECT_EQ(Row(18, 12, 79), "                  Version 3.10" + std::string(38, ' '));
  for (int r : {0, 1, 10, 17, 19, 24}) EXPECT_EQ(Row(r, 0, 79), std::string(80, ' ')) << r;
  // Every cell has the new attribute, so the clearing reached the whole screen and none of the
  // fill is left.
  EXPECT_EQ(CellsWith(0x0F).size(), 80u * 25u);
  EXPECT_EQ(console_.colours().standard, 0x0F);
  // The cursor is set to the top corner early on, but the version line is written last and leaves
  // it on its own row.
  EXPECT_EQ(console_.screen().cursor_row(), 18);
}

// A status box's top or bottom line: its corners and 24 lines between.
std::string FrameLine(char first, char last) {
  std::string line(26, '\xC4');
  line.front() = first;
  line.back() = last;
  return line;
}

// A status box as the screen shows it: the two rows inside its frame,
// columns 25 to 48.
struct BoxCase {
  StatusBox n;
  std::string row12;
  std::string row13;
};

TEST_F(FurnitureTest, StatusBoxesDrawTheirFrameLinesAndShadowAndLeaveWhiteOnBlue) {
  const BoxCase cases[] = {
      {StatusBox::kClosingFiles, "    Closing files       ", "     One Moment         "},
      {StatusBox::kSortingDatabase, " Sorting Database       ", "     One Moment         "},
      {StatusBox::kBuildingIndexFiles, " Building Index Files   ", "     One Moment         "},
      {StatusBox::kUpdatingDataFiles, " Updating Data Files    ", "     One Moment         "},
      {StatusBox::kPreparingDataFiles, " Preparing Data Files   ", "     One Moment         "},
      {StatusBox::kBuildingDatabase, " Building Database      ", "     One Moment         "},
      {StatusBox::kDatabaseEmpty, " DataBase is Empty!     ", "                        "},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.n));
    // One key waits in each case, and whether it is still there afterwards shows if the box paused
    // for it. A new console per case keeps the previous box from hiding a missing draw.
    ScriptedTerminal terminal({'q'});
    Console console(terminal);
    toolkit::SetColours(console, "G/N,B/W,R/N,N/N,RB/W");
    ColourSet before = console.colours();
    ShowStatusBox(console, c.n);
    const ScreenBuffer& s = console.screen();
    EXPECT_EQ(s.RowText(11, 24, 49), FrameLine('\xDA', '\xBF'));
    EXPECT_EQ(s.RowText(14, 24, 49), FrameLine('\xC0', '\xD9'));
    for (int r : {12, 13}) {
      EXPECT_EQ(s.get(r, 24).ch, 0xB3);
      EXPECT_EQ(s.get(r, 49).ch, 0xB3);
    }
    EXPECT_EQ(s.RowText(12, 25, 48), c.row12);
    EXPECT_EQ(s.RowText(13, 25, 48), c.row13);
    // Colours: the box bright white on blue, box 1's first line bright red.
    for (int r = 11; r <= 14; ++r)
      for (int col = 24; col <= 49; ++col) {
        // The first line of the closing box is 20 characters long, blanks included, so red covers
        // columns 25 to 44 and the last four inner columns stay white on blue.
        uint8_t want = (c.n == StatusBox::kClosingFiles && r == 12 && col >= 25 && col < 45) ? 0x1C : 0x1F;
        ASSERT_EQ(s.get(r, col).attr, want) << r << "," << col;
      }
    EXPECT_EQ(s.get(15, 26).attr, 8);
    EXPECT_EQ(s.get(12, 51).attr, 8);
    EXPECT_EQ(s.get(15, 25).attr, 0x07);  // left of the bottom strip
    // Only the standard colour may differ from the set in force before the call.
    ColourSet after = before;
    after.standard = 0x1F;
    EXPECT_EQ(console.colours(), after);
    // Box 8 alone waits, for exactly one key.
    EXPECT_EQ(terminal.keys_left(), c.n == StatusBox::kDatabaseEmpty ? 0u : 1u);
    if (c.n == StatusBox::kDatabaseEmpty) {
      EXPECT_EQ(console.LastKey(), 'q');
    }
  }
}

TEST_F(FurnitureTest, WarningBoxIsARedBlockAndLeavesYellowOnBlackForAnswers) {
  ColourSet before = console_.colours();
  ShowStatusBox(console_, StatusBox::kZapWarning);
  EXPECT_EQ(Row(12, 22, 50), "This function will delete all");
  EXPECT_EQ(Row(13, 22, 47), "records from the Database!");
  EXPECT_EQ(Row(14, 22, 30), "Continue?");
  EXPECT_EQ(Row(11, 21, 51), std::string(31, ' '));
  EXPECT_EQ(Row(15, 21, 51), std::string(31, ' '));
  // The block and its text share one attribute, and the box has no frame, so the whole rectangle
  // must match to the last cell.
  EXPECT_EQ(Union(CellsWith(0x4F), {}), Rect(11, 21, 15, 51));
  EXPECT_EQ(At(16, 23).attr, 8);
  EXPECT_EQ(At(12, 53).attr, 8);
  // The standard colour is the one set after the texts. Border and background keep their earlier
  // values because the box leaves those entries empty, while the last entry follows the second
  // colour.
  EXPECT_EQ(console_.colours(), (ColourSet{0x0F, 0x0E, before.border, before.background, 0x0E}));
  // The box returns without waiting for a key, and nothing has been handed to the terminal by
  // then.
  EXPECT_TRUE(terminal_.presented().empty());
}

TEST_F(FurnitureTest, ValuesNamingNoBoxChangeNothing) {
  ScreenBuffer before = console_.screen();
  ColourSet colours = console_.colours();
  // 0 and 9 lie just outside the named values 1 to 8. The enum's underlying type is int, so each
  // of these casts is well defined.
  for (int n : {0, 9, -1, 100, INT_MIN}) {
    ShowStatusBox(console_, static_cast<StatusBox>(n));
    EXPECT_EQ(console_.screen(), before) << n;
    EXPECT_EQ(console_.colours(), colours) << n;
  }
}

TEST(Logo, SixRowsOfBoxCharactersAtMostFiftyTwoWide) {
  const std::string allowed = std::string("\xB3\xBF\xC0\xC4\xD9\xDA ");
  int non_blank = 0;
  for (const std::string& row : LogoRows()) {
    EXPECT_LE(row.size(), 52u);
    for (char ch : row) {
      // The byte is printed as an unsigned number, since box characters are negative where char is
      // signed.
      EXPECT_NE(allowed.find(ch), std::string::npos) << static_cast<int>(static_cast<uint8_t>(ch));
      non_blank += ch != ' ';
    }
  }
  // Characters that fail to convert become blanks and would pass the checks above, so enough of
  // the rows must be drawn.
  EXPECT_GT(non_blank, 100);
}

TEST(Logo, DrawsInTheStandardColourAtTheGivenPlace) {
  ScriptedTerminal terminal;
  Console console(terminal);
  toolkit::SetColours(console, "rb/n");
  DrawLogo(console, 3, 14);
  for (int i = 0; i < kLogoRows; ++i) {
    EXPECT_EQ(console.screen().RowText(3 + i, 14, 14 + kLogoWidth - 1), LogoRows()[i]);
    // The colour is read at a fixed column whatever character stands there, because blanks are
    // written in the standard colour too.
    EXPECT_EQ(console.screen().get(3 + i, 20).attr, 0x05);
  }
  // The logo fills rows 3 to 8, so the rows on either side must stay blank.
  EXPECT_EQ(console.screen().RowText(2), std::string(80, ' '));
  EXPECT_EQ(console.screen().RowText(9), std::string(80, ' '));
}

}  // namespace
}  // namespace ui
