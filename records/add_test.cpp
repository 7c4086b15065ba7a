// Adding CDs: the proposal, the form and its song pages, the total, what
// is stored and how, and the closing question.
#include "records/add.h"

#include <gtest/gtest.h>

#include "records/flow_testing.h"
#include "ui/action_context_testing.h"

namespace records {
namespace {

using testing::CdKeys;
using testing::ScreenWith;
using testing::TypeRecordForm;
using testing::TypeSongs;
namespace k = facilities::keys;

// The tests that loop over cases build a TestActions of their own for each case, so that neither
// records nor typed keys carry over from one case to the next.
class AddTest : public ::testing::Test {
 protected:
  void SetUp() override { t.catalogue.Create(); }

  ui::testing::TestActions t;
};

// The screen shown when the CD had been stored (status box 4 up).
facilities::ScreenBuffer StoredScreen(const ui::testing::TestActions& t) {
  return ScreenWith(t.terminal, 12, 25, " Updating Data Files");
}

// The screen at the first wait for a key on which row `row` holds `text`
// from column `col`.
facilities::ScreenBuffer WaitWith(const ui::testing::TestActions& t, int row, int col,
                                  const std::string& text) {
  for (size_t i = 0; i < t.terminal.waits(); ++i) {
    const facilities::ScreenBuffer& screen = t.terminal.at_wait(i);
    // The end column is part of the text read, hence the minus one.
    if (screen.RowText(row, col, col + static_cast<int>(text.size()) - 1) == text) return screen;
  }
  // This records the failure without ending the test; the caller goes on with a default screen.
  ADD_FAILURE() << "no wait showed \"" << text << "\" at row " << row;
  return facilities::ScreenBuffer();
}

TEST_F(AddTest, EscOnTheFormAtOnceStoresAnEmptyRecordWithTheProposedNumber) {
  struct Case {
    const char* what;
    std::vector<double> catalogs;  // of the records already there, in file order
    double proposal;
  };
  const Case cases[] = {
      {"an empty table proposes 1", {}, 1},
      {"the last record's number plus one, not the highest", {3, 120, 7}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::testing::TestActions t;
    t.catalogue.Create();
    for (double catalog : c.catalogs) t.catalogue.AddRecord({{"CATALOG", catalog}});
    // Esc ends the form with its blanks and N answers the closing question. The track count is
    // still 0, so no song page asks for keys in between.
    t.terminal.Type({k::kEsc, 'N'});
    AddRecords(t.ctx);
    // A new record goes to the end of the file: after three records it is number 4.
    uint32_t added = static_cast<uint32_t>(c.catalogs.size()) + 1;
    ASSERT_EQ(t.catalogue.Count(), added);
    // The 12 characters are padded with 28 blanks to the field's 40.
    EXPECT_EQ(t.catalogue.Text(added, "ARTIST"), "EMPTY RECORD" + std::string(28, ' '));
    EXPECT_EQ(t.catalogue.Number(added, "CATALOG"), c.proposal);
    EXPECT_EQ(t.catalogue.Number(added, "NO_OF_TRAK"), 0);
    EXPECT_EQ(t.catalogue.Number(added, "LENGTH"), 0);
    // The form showed the proposal, in its frame.
    EXPECT_EQ(t.terminal.at_wait(0).RowText(2, 68, 77),
              std::string(9, ' ') + std::to_string(int(c.proposal)));
    EXPECT_EQ(t.terminal.at_wait(0).RowText(1, 0, 20), "\xC9\xCD\xCD\xCD\xCD[DISCOTEL 3.1]\xCD\xCD");
    EXPECT_FALSE(t.table.is_open());
  }
}

TEST_F(AddTest, TextIsStoredUpperCasedAndCutToItsField) {
  // The entries are typed in form order: artist, catalog, title, type, label, release, purchase,
  // track count, price, format, dolby. An empty string leaves its entry as it stands, here the
  // proposed catalog number.
  TypeRecordForm(t.terminal,
                 {"abba", "", "gold \x94", "pop", "polar", "a2b3c", "010203", "1", "12.50", "ddd", "y"});
  TypeSongs(t.terminal, {{"waterloo", "2.45"}});
  t.terminal.Type({'N'});
  AddRecords(t.ctx);
  ASSERT_EQ(t.catalogue.Count(), 1u);
  struct Expect {
    const char* field;
    std::string text;
  };
  const Expect texts[] = {
      {"ARTIST", "ABBA"},       {"TITLE", "GOLD \x99"},  // ö as Ö {"TYPE", "POP"}, {"LABEL", "POLAR"},
      {"RELEASE", "A2b3"},                               // the first position upper-cased, the fifth dropped
      {"PURCHASE", "01/02/03"}, {"FORMAT", "DDD"},      {"DOLBY", "Y"}, {"SONG1", "WATERLOO"}, {"SONG2", ""},
  };
  for (const Expect& e : texts) {
    std::string stored = t.catalogue.Text(1, e.field);
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the text
    // compared is empty, as SONG2 expects.
    EXPECT_EQ(stored.substr(0, stored.find_last_not_of(' ') + 1), e.text) << e.field;
  }
  EXPECT_EQ(t.catalogue.Number(1, "PRICE"), 12.5);
  EXPECT_EQ(t.catalogue.Number(1, "MINSEC1"), 2.45);
  EXPECT_EQ(t.catalogue.Number(1, "NO_OF_TRAK"), 1);
  // With a single song the total is that song's own time.
  EXPECT_EQ(t.catalogue.Number(1, "LENGTH"), 2.45);
}

TEST_F(AddTest, SongPagesOfTenThenTheRestOrABlankSongArea) {
  struct Case {
    int n;
    std::vector<int> page_sizes;
  };
  // The counts cover no page, a part page, one full page, full pages with a rest, and the largest
  // count the form takes.
  const Case cases[] = {{0, {}}, {7, {7}}, {10, {10}}, {25, {10, 10, 5}}, {50, {10, 10, 10, 10, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ui::testing::TestActions t;
    t.catalogue.Create();
    // For no songs the count entry is left alone and keeps its initial 0.
    TypeRecordForm(t.terminal, {"x", "", "", "", "", "", "", c.n ? std::to_string(c.n) : "", "", "", ""});
    std::vector<std::pair<std::string, std::string>> songs;
    for (int s = 1; s <= c.n; ++s) songs.push_back({"s" + std::to_string(s), "1.00"});
    TypeSongs(t.terminal, songs);
    t.terminal.Type({'N'});
    AddRecords(t.ctx);

    int first_song = 1;
    for (int size : c.page_sizes) {
      std::string first = std::to_string(first_song);
      // A page is recognised by the number of its first song, set to the right in ten columns:
      // page two starts with eight blanks and 11.
      facilities::ScreenBuffer page = WaitWith(t, 13, 1, std::string(10 - first.size(), ' ') + first);
      for (int row = 13; row <= 22; ++row) {
        int song = first_song + row - 13;
        // Rows past the page's songs must be blank. For the last page of 25 songs, rows 13 to 17
        // show 21 to 25 and rows 18 to 22 show nothing.
        std::string number = row - 13 < size
                                 ? std::string(10 - std::to_string(song).size(), ' ') + std::to_string(song)
                                 : std::string(10, ' ');
        EXPECT_EQ(page.RowText(row, 1, 10), number) << "row " << row;
      }
      first_song += size;
    }
    // Once stored: the headings, and a song area left blank after a full
    // last page (status box 4 sits over its middle).
    facilities::ScreenBuffer stored = StoredScreen(t);
    EXPECT_EQ(stored.RowText(11, 12, 22), "Song Titles");
    EXPECT_EQ(stored.RowText(11, 55, 58), "Time");
    if (c.n % 10 == 0) {
      // Only columns 1 to 22 are read, as the text of the status box starts at column 25.
      for (int row = 12; row <= 22; ++row) EXPECT_EQ(stored.RowText(row, 1, 22), std::string(22, ' ')) << row;
    } else {
      // The first song of a part page: 25 - 5 + 1 = 21, and for 7 songs 7 - 7 + 1 = 1.
      std::string last_page = std::to_string(c.n - c.n % 10 + 1);
      EXPECT_EQ(stored.RowText(13, 1, 10), std::string(10 - last_page.size(), ' ') + last_page);
    }
    EXPECT_EQ(t.catalogue.Number(1, "NO_OF_TRAK"), c.n);
    for (int s = 1; s <= c.n; ++s) {
      std::string title = t.catalogue.Text(1, "SONG" + std::to_string(s));
      // The title is compared up to its first blank, so S1 cannot pass for S10.
      ASSERT_EQ(title.substr(0, title.find(' ')), "S" + std::to_string(s)) << s;
    }
    // The slot after the last song must stay blank. A full record of 50 has no such slot to look
    // at.
    if (c.n < 50) {
      EXPECT_EQ(t.catalogue.Text(1, "SONG" + std::to_string(c.n + 1)), std::string(40, ' '));
    }
    EXPECT_EQ(t.catalogue.Number(1, "LENGTH"), c.n);  // n songs of one minute
  }
}

TEST_F(AddTest, TotalTimeCountsSecondsExactlyAndIsShownAndStored) {
  struct Case {
    std::vector<std::string> times;
    std::string shown;
    double stored;
  };
  // Seconds carry at 60. In the first case 45 + 30 = 75 seconds give 1.15 on top of 7 minutes; in
  // the second 26 + 33 + 1 = 60 give one whole minute. In the third an entry of 75 seconds is
  // accepted and counts as 1.15, so 3.75 is worth 4.15.
  const Case cases[] = {
      {{"3.45", "4.30"}, "8.15", 8.15},
      {{"3.26", "0.33", "3.01"}, "7.00", 7.00},
      {{"3.75", "1.00"}, "5.15", 5.15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ui::testing::TestActions t;
    t.catalogue.Create();
    TypeRecordForm(t.terminal, {"x", "", "", "", "", "", "", std::to_string(c.times.size()), "", "", ""});
    std::vector<std::pair<std::string, std::string>> songs;
    // Titles are left blank, which shows that a song without one still counts towards the total.
    for (const std::string& time : c.times) songs.push_back({"", time});
    TypeSongs(t.terminal, songs);
    t.terminal.Type({'N'});
    AddRecords(t.ctx);
    facilities::ScreenBuffer stored = StoredScreen(t);
    // The 17 columns are twelve of label, four of time and one blank.
    EXPECT_EQ(stored.RowText(9, 50, 66), "Total Time: " + c.shown + " ");
    EXPECT_EQ(stored.get(9, 62).attr, 0x4F);  // bright white on red
    EXPECT_EQ(t.catalogue.Number(1, "LENGTH"), c.stored);
  }
}

TEST_F(AddTest, ClosingQuestionGoesOnUnlessAnsweredNThenRebuildsTheArtistOrder) {
  struct Case {
    int key;
    bool another;
  };
  // Enter and Esc both leave the proposed Y standing, so only an N, in small letters too, ends the
  // loop.
  const Case cases[] = {{'Y', true}, {k::kEnter, true}, {k::kEsc, true}, {'n', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ui::testing::TestActions t;
    t.catalogue.Create();
    t.table.Open("CD");
    // The order is built over the empty table beforehand, so the run finds CD_ART present and has
    // to rebuild it rather than build a missing one.
    t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
    t.table.CloseAll();
    // ZAPPA goes in before ABBA, so file order and artist order differ, and the column read
    // through CD_ART shows which one it follows.
    TypeRecordForm(t.terminal, {"zappa", "", "", "", "", "", "", "", "", "", ""});
    t.terminal.Type({c.key});
    if (c.another) {
      TypeRecordForm(t.terminal, {"abba", "", "", "", "", "", "", "", "", "", ""});
      t.terminal.Type({'N'});
    }
    AddRecords(t.ctx);
    WaitWith(t, 14, 20, "Add another CD to Discotel 3.1 ? Y");
    if (c.another) {
      // The second CD is proposed the first one's number plus one.
      EXPECT_EQ(t.catalogue.Number(2, "CATALOG"), 2);
      EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART"), (std::vector<std::string>{"ABBA", "ZAPPA"}));
    } else {
      EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART"), (std::vector<std::string>{"ZAPPA"}));
    }
    // A round too few would leave typed keys unread.
    EXPECT_EQ(t.terminal.keys_left(), 0u);
  }
}

TEST_F(AddTest, ASongCountOutsideTheRangeIsRefusedAndTheCursorStays) {
  // Seven Enters pass the seven entries before the track count, from artist to purchase.
  t.terminal.Type({'x', k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter});
  // 51 fills the entry and is refused; the 2 typed next goes into the same
  // entry.
  t.terminal.TypeText("512");
  // PgDn ends the form from the count on, so price, format and dolby are not visited and the next
  // keys go to the song page.
  t.terminal.Type({k::kPgDn});
  TypeSongs(t.terminal, {{"a", "1.00"}, {"b", "1.00"}});
  t.terminal.Type({'N'});
  AddRecords(t.ctx);
  // The refusal shows its range on the top row.
  WaitWith(t, 0, 60, "Range: 1 - 50");
  EXPECT_EQ(t.catalogue.Number(1, "NO_OF_TRAK"), 2);
}

}  // namespace
}  // namespace records
