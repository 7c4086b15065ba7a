// The record chooser: its rows, its box for each caller, choosing and
// leaving, and lists longer than a pick list of built rows would hold.
#include "records/chooser.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "store/catalogue_structure.h"
#include "toolkit/colour.h"
#include "ui/action_context_testing.h"

namespace records {
namespace {

namespace k = facilities::keys;

TEST(ChooserRow, PadsTheTrimmedArtistToThirtyThenTheTrimmedTitle) {
  struct Case {
    std::string artist, title, row;
  };
  const Case cases[] = {
      {"ABBA" + std::string(36, ' '), "GOLD" + std::string(36, ' '), "ABBA" + std::string(26, ' ') + "GOLD"},
      {std::string(30, 'A') + std::string(10, ' '), "T", std::string(30, 'A') + "T"},
      {std::string(35, 'B') + "     ", "TITLE", std::string(35, 'B') + "TITLE"},
      {std::string(40, ' '), std::string(40, ' '), std::string(30, ' ')},
      {"  LEAD", "  IN ", "  LEAD" + std::string(24, ' ') + "  IN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(ChooserRow(c.artist, c.title), c.row);
  }
}

class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.catalogue.Create();
    for (int r = 0; r < facilities::kScreenRows; ++r)
      for (int c = 0; c < facilities::kScreenCols; ++c) t.console.screen().Put(r, c, '.', 0x71);
    toolkit::SetColours(t.console, "w+/b,GR+/N");
  }
  // Opens CD with CD_ART freshly built and attached, as the callers do.
  void OpenInOrder() {
    t.table.Open("CD");
    t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
    t.table.AttachIndex("CD_ART");
  }
  std::string Row(int r, int from, int to) { return t.console.screen().RowText(r, from, to); }

  ui::testing::TestActions t;
};

TEST_F(ChooserTest, EditChooserShowsItsBoxCaptionShadowAndRowsInArtistTitleOrder) {
  t.catalogue.AddCd("ABCD", "ZULU");
  t.catalogue.AddCd("ABC", "ZZZ");
  t.catalogue.AddCd("ABBA", "VOULEZ-VOUS");
  t.catalogue.AddCd("ABBA", "ARRIVAL" + std::string(33, 'X'));  // a 40-character title
  OpenInOrder();
  t.terminal.Type({k::kEnter});
  ChooseRecord(t.ctx, EditChooser());
  const facilities::ScreenBuffer& shown = t.terminal.at_wait(0);

  EXPECT_EQ(shown.RowText(12, 10, 64), "\xDA  Edit Which Record? " + std::string(12, '\xC4') +
                                           " <ESC> to Quit " + std::string(5, '\xC4') + "\xBF");
  EXPECT_EQ(shown.RowText(21, 10, 64), "\xC0" + std::string(53, '\xC4') + "\xD9");
  EXPECT_EQ(shown.RowText(16, 10, 10), "\xB3");
  // Two CDs of one artist in title order; an artist that begins a longer
  // one comes first; a long title is cut at the list's right edge.
  EXPECT_EQ(shown.RowText(13, 11, 63), "ABBA" + std::string(26, ' ') + "ARRIVAL" + std::string(16, 'X'));
  EXPECT_EQ(shown.RowText(14, 11, 63), "ABBA" + std::string(26, ' ') + "VOULEZ-VOUS" + std::string(12, ' '));
  EXPECT_EQ(shown.RowText(15, 11, 63), "ABC" + std::string(27, ' ') + "ZZZ" + std::string(20, ' '));
  EXPECT_EQ(shown.RowText(16, 11, 63), "ABCD" + std::string(26, ' ') + "ZULU" + std::string(19, ' '));
  EXPECT_EQ(shown.RowText(17, 11, 63), std::string(53, ' '));
  // Highlight in the enhanced colour, other rows in the standard one.
  EXPECT_EQ(shown.get(13, 11).attr, 0x0E);
  EXPECT_EQ(shown.get(14, 11).attr, 0x1F);
  // The shadow: two columns right of the box and the row below it.
  for (int r = 13; r <= 22; ++r) {
    EXPECT_EQ(shown.get(r, 65).attr, 8) << r;
    EXPECT_EQ(shown.get(r, 66).attr, 8) << r;
  }
  for (int c = 12; c <= 66; ++c) EXPECT_EQ(shown.get(22, c).attr, 8) << c;
  EXPECT_EQ(shown.get(22, 11).attr, 0x71);
  EXPECT_EQ(shown.get(12, 65).attr, 0x71);
}

TEST_F(ChooserTest, DeleteAndPrintCaptionsSitOnTheirFrames) {
  t.catalogue.AddCd("ABBA", "GOLD");
  struct Case {
    const ChooserLayout* layout;
    std::string top_line;
  };
  const Case cases[] = {
      {&DeleteChooser(), "\xDA  Delete Which Record?      <ESC> to Quit " + std::string(11, '\xC4') + "\xBF"},
      {&PrintChooser(), "\xDA  Print Which Record?  " + std::string(30, '\xC4') + "\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout->caption);
    OpenInOrder();
    t.terminal.Type({k::kEsc});
    size_t wait = t.terminal.waits();
    ChooseRecord(t.ctx, *c.layout);
    const facilities::ScreenBuffer& shown = t.terminal.at_wait(wait);
    EXPECT_EQ(shown.RowText(10, 10, 64), c.top_line);
    EXPECT_EQ(shown.RowText(11, 11, 63), "ABBA" + std::string(26, ' ') + "GOLD" + std::string(19, ' '));
    EXPECT_EQ(shown.RowText(19, 10, 64), "\xC0" + std::string(53, '\xC4') + "\xD9");
    EXPECT_EQ(shown.get(20, 66).attr, 8);
  }
}

TEST_F(ChooserTest, EnterChoosesTheHighlightedRowAndPositionsTheTable) {
  t.catalogue.AddCd("QUEEN", "JAZZ");
  t.catalogue.AddCd("ABBA", "GOLD");
  t.catalogue.AddCd("MADNESS", "ONE STEP BEYOND");
  OpenInOrder();
  t.terminal.Type({k::kDown, k::kDown, k::kUp, k::kEnter});
  EXPECT_EQ(ChooseRecord(t.ctx, EditChooser()), 3u);
  EXPECT_EQ(t.state.pick, 2);
  EXPECT_EQ(t.table.RecNo(), 3u);
  EXPECT_EQ(t.state.edit_choic, "QUEEN" + std::string(25, ' ') + "JAZZ");
  // The box stays when a row was chosen.
  EXPECT_EQ(Row(12, 10, 10), "\xDA");
}

TEST_F(ChooserTest, OneRecordTableIsAListOfOneRow) {
  t.catalogue.AddCd("SOLO", "ONLY");
  OpenInOrder();
  t.terminal.Type({k::kDown, k::kEnd, k::kEnter});
  EXPECT_EQ(ChooseRecord(t.ctx, DeleteChooser()), 1u);
  EXPECT_EQ(t.state.pick, 1);
}

TEST_F(ChooserTest, EscLeftAndRightLeaveWithoutAChoiceAndPutTheScreenBack) {
  t.catalogue.AddCd("ABBA", "GOLD");
  t.catalogue.AddCd("QUEEN", "JAZZ");
  const ChooserLayout* layouts[] = {&EditChooser(), &DeleteChooser(), &PrintChooser()};
  for (int key : {k::kEsc, k::kLeft, k::kRight}) {
    for (const ChooserLayout* layout : layouts) {
      SCOPED_TRACE(layout->caption + " key " + std::to_string(key));
      OpenInOrder();
      facilities::ScreenBuffer before = t.console.screen();
      t.terminal.Type({k::kDown, key});
      EXPECT_EQ(ChooseRecord(t.ctx, *layout), 0u);
      EXPECT_EQ(t.state.pick, 0);
      EXPECT_EQ(t.console.LastKey(), key);
      for (int r = layout->save_top; r <= layout->save_bottom; ++r) {
        EXPECT_EQ(Row(r, layout->save_left, layout->save_right),
                  before.RowText(r, layout->save_left, layout->save_right))
            << r;
      }
      // Put the untouched screen back for the next case: the shadow may
      // reach past the saved rectangle.
      t.console.screen() = before;
    }
  }
}

// Writes `count` records in one pass: record r gets the artist `artist(r)`
// and a title naming its number.
template <typename ArtistOf>
void WriteRecords(ui::testing::TestActions& t, int count, ArtistOf artist) {
  store::DbfTable& raw = t.table.raw();
  ASSERT_TRUE(raw.Open("CD").ok());
  for (int r = 1; r <= count; ++r) {
    ASSERT_TRUE(raw.AppendBlank().ok());
    ASSERT_TRUE(raw.Replace("ARTIST", artist(r)).ok());
    ASSERT_TRUE(raw.Replace("TITLE", "T" + std::to_string(100000 + r)).ok());
  }
  raw.CloseAll();
}

TEST_F(ChooserTest, EveryRecordOfALongListCanBeReachedByKeysAndByLetter) {
  // 5000 records: "MIDDLE" for all but the first record (file order),
  // "ZAPPA", which comes last in artist order, and the second, "AARDVARK",
  // which comes first.
  WriteRecords(t, 5000, [](int r) { return r == 1 ? "ZAPPA" : r == 2 ? "AARDVARK" : "MIDDLE"; });
  struct Case {
    const char* what;
    std::vector<int> keys;
    uint32_t recno;
  };
  const Case cases[] = {
      {"End reaches the last row", {k::kEnd, k::kEnter}, 1},
      {"Ctrl+PgDn too", {k::kCtrlPgDn, k::kEnter}, 1},
      {"a letter reaches a row far down the list", {'z', k::kEnter}, 1},
      {"a letter near the highlight", {'m', k::kEnter}, 3},
      {"the letter search wraps round to the top", {k::kEnd, 'a', k::kEnter}, 2},
      {"PgDn moves a page of eight rows", {k::kPgDn, k::kEnter}, 10},
      {"Up from the last row", {k::kEnd, k::kUp, k::kEnter}, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenInOrder();
    t.terminal.Type(c.keys);
    EXPECT_EQ(ChooseRecord(t.ctx, EditChooser()), c.recno);
  }
}

// Keys typed as a word: each character its CP437 code.
std::vector<int> Typed(std::string_view text) {
  std::vector<int> keys;
  for (char c : text) keys.push_back(static_cast<uint8_t>(c));
  return keys;
}

std::vector<int> Keys(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> keys;
  for (const std::vector<int>& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

class ChooserSearchTest : public ChooserTest {
 protected:
  // Six CDs; record numbers by artist: ABBA 3, BJÖRK 1, CREAM 5, DVOŘÁK
  // (as the table holds it: DVORáK) 2, PORTISHEAD 6, QUEEN 4.
  void SetUp() override {
    ChooserTest::SetUp();
    t.catalogue.AddCd("BJ\x99RK", "DEBUT");
    t.catalogue.AddCd("DVOR\xA0K", "NEW WORLD SYMPHONY");
    t.catalogue.AddCd("ABBA", "GOLD");
    t.catalogue.AddCd("QUEEN", "A NIGHT AT THE OPERA");
    t.catalogue.AddCd("CREAM", "WHEELS OF FIRE");
    t.catalogue.AddCd("PORTISHEAD", "DUMMY");
    OpenInOrder();
  }
};

TEST_F(ChooserSearchTest, F3FindsTheNextRowWhoseArtistOrTitleHoldsTheText) {
  const int f3 = k::kF3;
  struct Case {
    const char* what;
    std::vector<int> keys;  // then Enter chooses
    uint32_t recno;
  };
  const Case cases[] = {
      {"a word in the middle of a title", Keys({{f3}, Typed("night"), {k::kEnter}}), 4},
      {"each letter typed moves at once", Keys({{f3}, Typed("w"), {k::kEnter}}), 5},
      {"typing on goes on from the row found", Keys({{f3}, Typed("wor"), {k::kEnter}}), 2},
      {"from the highlighted row on, not from the top",
       Keys({{k::kDown, k::kDown, f3}, Typed("o"), {k::kEnter}}), 5},
      {"the highlighted row itself when it holds the text",
       Keys({{k::kDown, f3}, Typed("debut"), {k::kEnter}}), 1},
      {"F3 goes on to the next row that holds it", Keys({{f3}, Typed("o"), {f3, f3, k::kEnter}}), 5},
      {"F3 past the last row goes round to the top", Keys({{k::kEnd, f3}, Typed("abba"), {k::kEnter}}), 3},
      {"F3 on the only row that holds it stays", Keys({{f3}, Typed("dummy"), {f3, f3, k::kEnter}}), 6},
      {"Backspace takes a character back", Keys({{f3}, Typed("queex"), {k::kBackspace, k::kEnter}}), 4},
      {"no accent typed finds the accented artist", Keys({{f3}, Typed("bjork"), {k::kEnter}}), 1},
      {"a capital finds small letters", Keys({{f3}, Typed("DVORAK"), {k::kEnter}}), 2},
      {"an accent typed finds the plain letters",
       Keys({{f3},
             Typed("\x82"
                   "bu"),
             {k::kEnter}}),
       1},  // éb
      {"not the artist's padding before the title", Keys({{f3}, Typed("abba  gold"), {k::kEnter}}), 3},
      {"not found: the highlight stays", Keys({{k::kDown, f3}, Typed("zzz"), {k::kEnter}}), 1},
      {"Esc puts the highlight back", Keys({{k::kDown, f3}, Typed("queen"), {k::kEsc}}), 1},
      {"keys other than the entry's are ignored while it is open",
       Keys({{f3}, Typed("cream"), {k::kUp, k::kPgDn, k::kEnter}}), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenInOrder();
    std::vector<int> keys = c.keys;
    keys.push_back(k::kEnter);
    t.terminal.Type(keys);
    EXPECT_EQ(ChooseRecord(t.ctx, EditChooser()), c.recno);
  }
}

TEST_F(ChooserSearchTest, TheEntryShowsOnTheBottomRowAndLeavesTheScreenAsItWas) {
  facilities::ScreenBuffer before = t.console.screen();
  for (int key : {k::kEnter, k::kEsc}) {
    SCOPED_TRACE(key == k::kEnter ? "closed with Enter" : "closed with Esc");
    OpenInOrder();
    t.console.screen() = before;
    const size_t wait = t.terminal.waits();
    // Waits: the list, the empty entry, "qu", "quz", then the list again.
    t.terminal.Type(Keys({{k::kDown, k::kF3}, Typed("quz"), {key, k::kEsc}}));
    ChooseRecord(t.ctx, DeleteChooser());
    const facilities::ScreenBuffer& list = t.terminal.at_wait(wait + 1);
    const facilities::ScreenBuffer& opened = t.terminal.at_wait(wait + 2);
    const facilities::ScreenBuffer& found = t.terminal.at_wait(wait + 4);
    const facilities::ScreenBuffer& not_found = t.terminal.at_wait(wait + 5);
    const facilities::ScreenBuffer& closed = t.terminal.at_wait(wait + 6);
    EXPECT_EQ(opened.RowText(24), " Find: " + std::string(73, ' '));
    EXPECT_EQ(opened.cursor_row(), 24);
    EXPECT_EQ(opened.cursor_col(), 7);
    EXPECT_TRUE(opened.cursor_visible());
    EXPECT_EQ(found.RowText(24, 0, 10), " Find: qu  ");
    // QUEEN, the sixth row, highlighted; BJÖRK, the second, no longer.
    EXPECT_EQ(found.get(16, 11).attr, 0x0E);
    EXPECT_EQ(found.get(12, 11).attr, 0x1F);
    EXPECT_EQ(not_found.RowText(24, 0, 30), " Find: quz  not found" + std::string(10, ' '));
    EXPECT_EQ(not_found.get(16, 11).attr, 0x0E);
    // Closed: the bottom row as it was, the cursor hidden again, and the
    // highlight on QUEEN (Enter) or back on BJÖRK (Esc).
    EXPECT_EQ(closed.RowText(24), list.RowText(24));
    EXPECT_FALSE(closed.cursor_visible());
    if (key == k::kEsc) {
      EXPECT_EQ(closed, list);
    } else {
      EXPECT_EQ(closed.get(16, 11).attr, 0x0E);
    }
  }
}

TEST_F(ChooserTest, F3PastTheFirstRowsFindsTheNextRowInListOrder) {
  // 600 records listed in the reverse of file order: record r is row
  // 600 - r. Titles T100001.. hold their record's number.
  WriteRecords(t, 600, [](int r) { return "ROW" + std::to_string(1000 - r); });
  const int f3 = k::kF3;
  std::vector<int> to_row_300(300, k::kDown);
  struct Case {
    const char* what;
    std::vector<int> keys;  // then Enter chooses
    uint32_t recno;
  };
  const Case cases[] = {
      {"the one record that holds it", Keys({{f3}, Typed("t100300"), {k::kEnter}}), 300},
      // T100100..T100199 are rows 401..500: the first in list order is
      // the last in file order.
      {"the first of many in list order", Keys({{f3}, Typed("t1001"), {k::kEnter}}), 199},
      {"F3 goes on to the next row", Keys({{f3}, Typed("t1001"), {f3, f3, k::kEnter}}), 197},
      {"a shorter text holds the row found", Keys({{f3}, Typed("t1001"), {k::kBackspace, k::kEnter}}), 199},
      {"round past the last row", Keys({to_row_300, {f3}, Typed("t1005"), {k::kEnter}}), 599},
      {"not across the artist's end into the title", Keys({{f3}, Typed("400t1"), {k::kEnter}}), 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenInOrder();
    std::vector<int> keys = c.keys;
    keys.push_back(k::kEnter);
    t.terminal.Type(keys);
    EXPECT_EQ(ChooseRecord(t.ctx, EditChooser()), c.recno);
  }
}

TEST_F(ChooserTest, F3ReachesTheLastRowOfAHundredThousand) {
  // Every title is its record's number; record 5's artist sorts last, so
  // its title is held by the last row only.
  WriteRecords(t, 100000, [](int r) { return r == 5 ? "ZZ TOP" : r % 2 ? "MIDDLE" : "AARDVARK"; });
  OpenInOrder();
  t.terminal.Type(Keys({{k::kF3}, Typed("t100005"), {k::kEnter, k::kEnter}}));
  EXPECT_EQ(ChooseRecord(t.ctx, EditChooser()), 5u);
  EXPECT_EQ(t.state.pick, 100000);
}

TEST_F(ChooserTest, ALetterLandsOnTheRowShownWhateverTheCaseOrTheAgeOfTheOrder) {
  // 600 records: "ZAPPA" first in file order, "zebra" second, then
  // "MIDDLE"; in artist order ZAPPA and zebra come last.
  auto artist = [](int r) { return r == 1 ? "ZAPPA" : r == 2 ? "zebra" : "MIDDLE"; };
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool stale;  // ZAPPA renamed ABBA after the order was built
    uint32_t recno;
  };
  const Case cases[] = {
      {"the first row whose artist starts with the letter", {'z', k::kEnter}, false, 1},
      {"a lower-case artist counts as upper case", {'z', 'z', k::kEnter}, false, 2},
      {"a row whose record changed is judged by what it shows", {'z', k::kEnter}, true, 2},
      {"and it is still found by its new letter", {'a', k::kEnter}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::testing::TestActions fresh;
    fresh.catalogue.Create();
    WriteRecords(fresh, 600, artist);
    fresh.table.Open("CD");
    fresh.table.BuildIndex("CD_ART", "ARTIST + TITLE");
    if (c.stale) {
      fresh.table.Goto(1);
      fresh.table.Replace("ARTIST", std::string("ABBA"));
    }
    fresh.table.AttachIndex("CD_ART");
    fresh.terminal.Type(c.keys);
    EXPECT_EQ(ChooseRecord(fresh.ctx, EditChooser()), c.recno);
  }
}

TEST_F(ChooserTest, AnOrderThatMissesRecordsIsRebuiltSoEveryRecordIsListed) {
  t.catalogue.AddCd("QUEEN", "JAZZ");
  t.table.Open("CD");
  t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
  t.table.CloseAll();
  // Added after the order was built, as by a run that ended before its
  // rebuild.
  t.catalogue.AddCd("ABBA", "GOLD");
  t.table.Open("CD");
  t.table.AttachIndex("CD_ART");
  t.terminal.Type({k::kEnter});
  EXPECT_EQ(ChooseRecord(t.ctx, EditChooser()), 2u);
  EXPECT_EQ(t.terminal.at_wait(0).RowText(14, 11, 45), "QUEEN" + std::string(25, ' ') + "JAZZ ");
}

}  // namespace
}  // namespace records
