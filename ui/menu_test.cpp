// The menu bar: its layout and shadows, the key table row by row, the
// exit box, remembered items, and what the bar does around its actions.
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "facilities/keys.h"
#include "facilities/terminal_testing.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"

namespace ui {
namespace {

namespace k = facilities::keys;
using facilities::ScreenBuffer;
using toolkit::Console;

// OpenTitle and Highlighted recognise their cells by the fourth entry, "n/w+", alone, so no other
// entry may share it.
const MenuColours kColours = {"w+/b", "RG+/B", "w+/b+", "n/w+", "n+/b"};
// The titles are 13, 13 and 15 characters long with one blank column after each, so they start at
// columns 0, 14 (13 + 1) and 28 (14 + 13 + 1). OpenTitle and the layout figures repeat these
// columns and must change with the titles.
const std::vector<std::string> kTitles = {"   Records   ", "   Reports   ", "   Utilities   "};

// Three menus of this test's own, the size of the program's (so that the
// figures below are those of a real screen; the program's own items are
// checked on its screen in app/main_menu_test.cpp); every action writes
// its item's text into the log and keeps the bar running.
class MenuBarTest : public ::testing::Test {
 protected:
  // The actions hold `this`, so a table must not be run after its fixture is gone. `text` is
  // captured by value because the strings in `items` die when the function returns.
  MenuTable Table() {
    const std::vector<std::vector<std::string>> items = {
        {"Add A Record", "Edit A Record", "Delete A Record", "Print A Record"},
        {"Full Report", "Short Report", "Condensed Report"},
        {"Check for Duplicates", "Sort the Data Base", "Reindex the Data Base", "Program Information",
         "Dos Shell", "Zap the DataBase"}};
    MenuTable table(3);
    for (size_t m = 0; m < items.size(); ++m) {
      for (const std::string& text : items[m]) {
        table[m].push_back({text, [this, text] { log.push_back(text); }, true});
      }
    }
    return table;
  }

  // Runs the bar on row 1 over `keys`; the keys must end it.
  void RunBar(std::vector<int> keys, const MenuTable& table) {
    // The console is built on the terminal, so the terminal comes first. Both stay in the fixture
    // after the run, so that a test can read the recorded waits and the final screen.
    terminal = std::make_unique<facilities::testing::ScriptedTerminal>(std::move(keys));
    console = std::make_unique<Console>(*terminal);
    RunMenuBar(*console, kTitles, table, kColours, 1, true);
  }
  void RunBar(std::vector<int> keys) { RunBar(std::move(keys), Table()); }

  static uint8_t Attr(const char* pair) { return toolkit::ParseColourPair(pair); }

  // The title shown open on the bar, or "" when none is.
  static std::string OpenTitle(const ScreenBuffer& s) {
    const int cols[] = {0, 14, 28};
    for (size_t i = 0; i < 3; ++i) {
      if (s.get(1, cols[i] + 3).attr == Attr("n/w+")) return kTitles[i];
    }
    return "";
  }
  // The highlighted item of the open box, trimmed.
  static std::string Highlighted(const ScreenBuffer& s) {
    // Rows 3 to 8 hold the longest list, the six items of Utilities. The bar on row 1 must stay
    // out of the scan, since the open title has the highlight's attribute.
    for (int row = 3; row <= 8; ++row) {
      for (int col = 0; col < 80; ++col) {
        if (s.get(row, col).attr != Attr("n/w+")) continue;
        int end = col;
        while (end < 80 && s.get(row, end).attr == Attr("n/w+")) ++end;
        std::string text = s.RowText(row, col, end - 1);
        // For a run of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // result is "".
        return text.substr(0, text.find_last_not_of(' ') + 1);
      }
    }
    return "";
  }

  std::vector<std::string> log;
  // Declared before `console`: members are destroyed in reverse order, so the console goes before
  // the terminal it was built on.
  std::unique_ptr<facilities::testing::ScriptedTerminal> terminal;
  std::unique_ptr<Console> console;
};

// Checks the figures of LayOutMenuBar and then the cells really drawn. A box is four columns wider
// than its widest item, for a frame and a blank on each side: Records has 15, so its box spans
// columns 0 to 18 and its texts 2 to 16. Four items between two frame rows take rows 2 to 7.
TEST_F(MenuBarTest, LaysOutTheBoxesAndTheirShadows) {
  struct Case {
    std::vector<int> open;  // keys that open the menu
    int title_col, widest, box_bottom, box_left, box_right;
    int list_bottom, list_left, list_right;
  };
  const Case cases[] = {
      {{}, 0, 15, 7, 0, 18, 6, 2, 16},
      {{k::kRight}, 14, 16, 6, 14, 33, 5, 16, 31},
      {{k::kEnd}, 28, 21, 9, 28, 52, 8, 30, 50},
  };
  const MenuTable table = Table();
  MenuLayout layout = LayOutMenuBar(kTitles, table, 1);
  for (size_t m = 0; m < 3; ++m) {
    const Case& c = cases[m];
    SCOPED_TRACE(kTitles[m]);
    const MenuLayout::Menu& menu = layout.menus[m];
    EXPECT_EQ(menu.title_col, c.title_col);
    EXPECT_EQ(menu.widest, c.widest);
    EXPECT_EQ(std::vector<int>({menu.box_top, menu.box_bottom, menu.box_left, menu.box_right}),
              std::vector<int>({2, c.box_bottom, c.box_left, c.box_right}));
    EXPECT_EQ(std::vector<int>({menu.list_top, menu.list_bottom, menu.list_left, menu.list_right}),
              std::vector<int>({3, c.box_bottom, c.list_left, c.list_right}));

    std::vector<int> keys = c.open;
    keys.insert(keys.end(), {k::kEsc, k::kEsc});
    RunBar(keys);
    // Waits count from 0, so this index is the screen the opening keys led to, before the first
    // Esc is taken.
    const ScreenBuffer& s = terminal->at_wait(c.open.size());
    ASSERT_EQ(OpenTitle(s), kTitles[m]) << s.Dump();
    // The double frame at the box's corners, blank interior in colour 1.
    EXPECT_EQ(s.get(2, c.box_left).ch, 201);
    EXPECT_EQ(s.get(2, c.box_right).ch, 187);
    EXPECT_EQ(s.get(c.box_bottom, c.box_left).ch, 200);
    EXPECT_EQ(s.get(c.box_bottom, c.box_right).ch, 188);
    EXPECT_EQ(s.get(2, c.box_left).attr, Attr("w+/b"));
    EXPECT_EQ(s.get(3, c.box_left + 1).attr, Attr("w+/b"));
    EXPECT_EQ(s.get(3, c.list_left).attr, Attr("n/w+"));       // the highlight
    EXPECT_EQ(s.get(4, c.list_right).attr, Attr("RG+/B"));     // an item
    EXPECT_EQ(s.get(4, c.list_right + 1).attr, Attr("w+/b"));  // blank column
    // Shadow: rows 3 to bottom+1 of the two columns right of the box, and
    // the row below it from two columns in; nothing next to it.
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        // Comparing the whole screen catches a stray shadow cell as well as a missing one. For
        // Records the strips are columns 19 and 20 on rows 3 to 8, and row 8 from column 2 to 20.
        bool right_strip =
            row >= 3 && row <= c.box_bottom + 1 && (col == c.box_right + 1 || col == c.box_right + 2);
        bool bottom_strip = row == c.box_bottom + 1 && col >= c.box_left + 2 && col <= c.box_right + 2;
        bool shadowed = s.get(row, col).attr == 0x08;
        EXPECT_EQ(shadowed, right_strip || bottom_strip) << "row " << row << " col " << col;
      }
    }
  }
}

TEST_F(MenuBarTest, BarRowShowsEveryTitleInColourThree) {
  RunBar({k::kEsc, k::kEsc});
  const ScreenBuffer& s = terminal->at_wait(0);
  EXPECT_EQ(s.RowText(1), "   Records       Reports       Utilities   " + std::string(37, ' '));
  // Column 14 is the first blank of the closed Reports title and 79 the end of the bar, past the
  // last title. Column 12 is the last blank of Records: the open colour covers a title's padding
  // too.
  EXPECT_EQ(s.get(1, 14).attr, Attr("w+/b+"));
  EXPECT_EQ(s.get(1, 79).attr, Attr("w+/b+"));
  EXPECT_EQ(s.get(1, 12).attr, Attr("n/w+"));
  EXPECT_EQ(OpenTitle(s), kTitles[0]);
  EXPECT_EQ(Highlighted(s), "Add A Record");
}

// Each row runs a bar of its own and is judged on the screen shown once its last key has taken
// effect, at the wait that the first appended Esc answers. The second Esc confirms the exit box.
TEST_F(MenuBarTest, KeyTable) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int menu;  // open afterwards, 0-based
    const char* highlighted;
    std::vector<std::string> ran;
  };
  // Only running an item makes the bar remember it, so rows that move the highlight and then leave
  // or redraw the menu expect the first item again. Records and Reports both begin with R, and
  // Alt+R opens the leftmost wherever it is pressed. In the last row the exit box swallows the
  // 'a'.
  const Case cases[] = {
      {"Up on the first item: the last", {k::kUp}, 0, "Print A Record", {}},
      {"Down on the last item: the first", {k::kUp, k::kDown}, 0, "Add A Record", {}},
      {"Down: the next item", {k::kDown}, 0, "Edit A Record", {}},
      {"Up: the previous item", {k::kDown, k::kDown, k::kUp}, 0, "Edit A Record", {}},
      {"PgUp: the first item", {k::kDown, k::kDown, k::kPgUp}, 0, "Add A Record", {}},
      {"PgUp on the first item: the last", {k::kPgUp}, 0, "Print A Record", {}},
      {"Ctrl+PgUp: the first item", {k::kDown, k::kDown, k::kCtrlPgUp}, 0, "Add A Record", {}},
      {"Ctrl+Home: the first item", {k::kDown, k::kDown, k::kCtrlHome}, 0, "Add A Record", {}},
      {"PgDn: the last item", {k::kDown, k::kPgDn}, 0, "Print A Record", {}},
      {"PgDn on the last item: the first", {k::kPgDn, k::kPgDn}, 0, "Add A Record", {}},
      {"Ctrl+PgDn: the last item", {k::kCtrlPgDn}, 0, "Print A Record", {}},
      {"Ctrl+End: the last item", {k::kCtrlEnd}, 0, "Print A Record", {}},
      {"d in Records runs Delete A Record", {'d'}, 0, "Delete A Record", {"Delete A Record"}},
      {"D in Utilities runs Dos Shell", {k::kEnd, 'D'}, 2, "Dos Shell", {"Dos Shell"}},
      {"r in Reports: no item begins with it", {k::kRight, 'r'}, 1, "Full Report", {}},
      {"Enter runs the highlighted item", {k::kDown, k::kEnter}, 0, "Edit A Record", {"Edit A Record"}},
      {"Right: the next menu", {k::kRight}, 1, "Full Report", {}},
      {"Tab: the next menu", {k::kTab, k::kTab}, 2, "Check for Duplicates", {}},
      {"Right on Utilities: Records", {k::kEnd, k::kRight}, 0, "Add A Record", {}},
      {"Left on Records: Utilities", {k::kLeft}, 2, "Check for Duplicates", {}},
      {"Shift+Tab: the previous menu", {k::kEnd, k::kShiftTab}, 1, "Full Report", {}},
      {"Home: Records", {k::kEnd, k::kHome}, 0, "Add A Record", {}},
      {"End: Utilities", {k::kRight, k::kEnd}, 2, "Check for Duplicates", {}},
      {"Alt+R from Utilities: Records", {k::kEnd, k::Alt('R')}, 0, "Add A Record", {}},
      {"Alt+R from Reports: Records, not Reports", {k::kRight, k::Alt('R')}, 0, "Add A Record", {}},
      {"Alt+U: Utilities", {k::Alt('U')}, 2, "Check for Duplicates", {}},
      {"another Alt key: the same menu redrawn", {k::kRight, k::Alt('E')}, 1, "Full Report", {}},
      {"X: redrawn on the remembered item", {k::kDown, k::kDown, 'X'}, 0, "Add A Record", {}},
      {"F1-like key: redrawn", {k::kDown, 315}, 0, "Add A Record", {}},
      {"an item run is remembered across menus",
       {k::kDown, k::kEnter, k::kRight, k::kLeft},
       0,
       "Edit A Record",
       {"Edit A Record"}},
      {"moving without running is not remembered", {k::kDown, k::kRight, k::kLeft}, 0, "Add A Record", {}},
      {"Esc then another key: the same menu", {k::kRight, k::kDown, k::kEsc, 'a'}, 1, "Full Report", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One fixture serves all the rows, so what the row before logged has to go.
    log.clear();
    std::vector<int> keys = c.keys;
    keys.insert(keys.end(), {k::kEsc, k::kEsc});
    RunBar(keys);
    const ScreenBuffer& s = terminal->at_wait(c.keys.size());
    EXPECT_EQ(OpenTitle(s), kTitles[static_cast<size_t>(c.menu)]) << s.Dump();
    EXPECT_EQ(Highlighted(s), c.highlighted) << s.Dump();
    EXPECT_EQ(log, c.ran);
    // An Enter queued by a letter is not waited for: {'d'} gives 1 + 2 = 3 waits although an item
    // ran.
    EXPECT_EQ(terminal->waits(), c.keys.size() + 2);  // the bar ended on Esc Esc
  }
}

TEST_F(MenuBarTest, ExitBoxAsksAndEscEscLeavesWithTheBarAndNoBox) {
  RunBar({k::kDown, k::kEsc, k::kEsc});
  // Wait 0 takes Down and wait 1 the first Esc, so wait 2 is the box asking. Its longer line has
  // 28 characters; with a blank and a frame on each side that makes 32 columns, 24 to 55, leaving
  // 24 free on either side.
  const ScreenBuffer& box = terminal->at_wait(2);
  EXPECT_EQ(box.RowText(12, 26, 53), "Press ESCape To Confirm Exit");
  EXPECT_EQ(box.RowText(13, 27, 52), "Or Any Other Key To Resume");
  EXPECT_EQ(box.get(12, 26).attr, Attr("RG+/B"));
  EXPECT_EQ(box.get(11, 24).ch, 201);
  EXPECT_EQ(box.get(14, 55).ch, 188);
  EXPECT_EQ(box.get(11, 24).attr, Attr("w+/b"));
  EXPECT_EQ(box.get(12, 25).attr, Attr("w+/b"));
  // The shadow's far corner lies one row below and two columns right of the box corner at row 14,
  // column 55. It starts one row below the top, so row 11 keeps its plain attribute.
  EXPECT_EQ(box.get(15, 57).attr, 0x08);  // its shadow
  EXPECT_EQ(box.get(12, 56).attr, 0x08);
  EXPECT_EQ(box.get(11, 56).attr, 0x07);
  EXPECT_FALSE(box.cursor_visible());
  EXPECT_EQ(Highlighted(box), "Edit A Record");  // the menu stays behind the box

  const ScreenBuffer& end = console->screen();
  EXPECT_EQ(end.RowText(1, 0, 12), "   Records   ");
  EXPECT_EQ(end.get(1, 3).attr, Attr("w+/b+"));  // no title open
  EXPECT_EQ(end.get(2, 0), facilities::Cell{});  // no box
  EXPECT_EQ(end.get(12, 26), facilities::Cell{});
  EXPECT_TRUE(end.cursor_visible());
}

TEST_F(MenuBarTest, AbortIsOffWhileTheBarWaitsAndBackForActionsAndAfter) {
  // Starts false, so a true value proves both that the action ran and that the abort request was
  // on meanwhile.
  bool abort_in_action = false;
  MenuTable table = Table();
  // `console` is still null here; the lambda reads it only when the action runs, after RunBar has
  // made it.
  table[0][0].action = [&] { abort_in_action = console->abort_enabled(); };
  RunBar({k::kEnter, k::kEsc, k::kEsc}, table);
  EXPECT_FALSE(terminal->abort_at_wait(0));
  EXPECT_FALSE(terminal->abort_at_wait(1));
  EXPECT_TRUE(abort_in_action);
  EXPECT_TRUE(console->abort_enabled());
  EXPECT_TRUE(terminal->abort_enabled());
}

TEST_F(MenuBarTest, ScreenIsRebuiltAfterAnActionAndTheMenuReopensOnIt) {
  MenuTable table = Table();
  table[2][2].action = [&] {
    toolkit::SetColours(*console, "W+/R");
    toolkit::ClearArea(*console);  // the action draws over everything
  };
  RunBar({k::kEnd, 'R', k::kEsc, k::kEsc}, table);
  const ScreenBuffer& after = terminal->at_wait(2);
  EXPECT_EQ(OpenTitle(after), kTitles[2]);
  EXPECT_EQ(Highlighted(after), "Reindex the Data Base");
  // The Utilities box ends on row 9 and its shadow on row 10, so only the restored image can have
  // cleared the action's red from row 20.
  EXPECT_EQ(after.get(20, 0), facilities::Cell{});
}

// A routine that answers is not taken as a plain action whose answer would
// be dropped: it must be made with Ending().
static_assert(!std::is_constructible_v<MenuAction, bool (*)()>);
static_assert(!std::is_constructible_v<MenuAction, BarAnswer (*)()>);
// Shows that the refusals above come from the return type and not from the argument being a
// function pointer.
static_assert(std::is_constructible_v<MenuAction, void (*)()>);

TEST_F(MenuBarTest, EndingActionThatLeavesEndsTheBarWithoutTheExitBox) {
  MenuTable table = Table();
  table[1][1].action = MenuAction::Ending([] { return BarAnswer::kLeave; });
  RunBar({k::kRight, 'S'}, table);
  // One wait for Right and one for 'S', which starts Short Report; an exit box would have waited a
  // third time.
  EXPECT_EQ(terminal->waits(), 2u);
}

TEST_F(MenuBarTest, ItemWithoutActionIsRememberedAndNothingElseHappens) {
  MenuTable table = Table();
  // Calling an empty action would throw std::bad_function_call, so this also shows that the bar
  // tests an action before running it.
  table[0][2].action = nullptr;
  RunBar({'D', k::kRight, k::kLeft, k::kEsc, k::kEsc}, table);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Highlighted(terminal->at_wait(3)), "Delete A Record");
}

TEST_F(MenuBarTest, LetterOfAnUnselectableItemRunsNothing) {
  MenuTable table(3);
  table[0].push_back({"Alpha", [&] { log.push_back("Alpha"); }, true});
  table[0].push_back({"Beta", [&] { log.push_back("Beta"); }, false});
  table[1].push_back({"Gamma", nullptr, true});
  table[2].push_back({"Delta", nullptr, true});
  // 'b' matches Beta, which is disabled, so no Enter is queued and the list stays open with Alpha
  // highlighted. The later Enter therefore runs Alpha.
  RunBar({'b', k::kDown, k::kEnter, k::kEsc, k::kEsc}, table);
  EXPECT_EQ(log, std::vector<std::string>{"Alpha"});  // Down skipped Beta, wrapped to Alpha
  const ScreenBuffer& s = terminal->at_wait(1);
  EXPECT_EQ(s.get(4, 2).attr, Attr("n+/b"));  // Beta in the unselected colour
}

TEST(MenuLayout, BoxNearTheRightEdgeEndsOnTheLastColumn) {
  EXPECT_EQ(MenuBoxColumn(70, 6), 70);  // 70 + 6 + 4 = 80: fits
  EXPECT_EQ(MenuBoxColumn(71, 6), 70);  // would pass column 79
  // 70 + 20 + 4 = 94 passes 80, so the box starts at 80 - 24 = 56.
  EXPECT_EQ(MenuBoxColumn(70, 20), 56);
  MenuTable table(2);
  table[0].push_back({"x", nullptr, true});
  table[1].push_back({"A long item text", nullptr, true});
  // The first title has 71 characters, so after one blank column the second starts at 72. Its
  // 16-character item needs a box of 20 columns, which is moved left to end on column 79.
  MenuLayout layout = LayOutMenuBar({std::string(70, ' ') + "A", "Zed"}, table, 0);
  EXPECT_EQ(layout.menus[1].title_col, 72);
  EXPECT_EQ(layout.menus[1].box_right, 79);
  EXPECT_EQ(layout.menus[1].title_key, k::Alt('Z'));
  EXPECT_EQ(layout.menus[0].widest, 1);
  EXPECT_EQ(FirstLetters(table[1]), "A");
  EXPECT_EQ(LayOutMenuBar({"  9lives"}, table, 0).menus[0].title_key, 0);
}

}  // namespace
}  // namespace ui
