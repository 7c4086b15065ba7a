// The reports byte for byte: pages, headings, form feeds and the end line
// of the short and condensed reports, the full report's sheets, the ten
// orders, the screen view with no printer ready, and temp.ntx.
#include "output/report.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "output/printout.h"
#include "store/report_order.h"
#include "ui/action_context_testing.h"

namespace output {
namespace {

using facilities::keys::kDown;
using facilities::keys::kEnter;
using facilities::keys::kEsc;
using facilities::keys::kPgDn;

using enum ReportKind;

std::string Pad(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}
std::string Blanks(size_t n) { return std::string(n, ' '); }
std::string Name(int i) {
  return "ARTIST " + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
}

// Records 1..n: artist "ARTIST 001".., title "TITLE n", catalog n; CD_ART
// built.
void AddNumbered(ui::testing::TestActions& t, int n) {
  t.catalogue.Create();
  for (int i = 1; i <= n; ++i) {
    t.catalogue.AddRecord({{"ARTIST", Name(i)},
                           {"TITLE", "TITLE " + std::to_string(i)},
                           {"CATALOG", double(i)},
                           {"TYPE", "ROCK"},
                           {"LABEL", "EMI"},
                           {"RELEASE", "1990"},
                           {"PURCHASE", "01/02/93"},
                           {"NO_OF_TRAK", 9.0},
                           {"PRICE", 12.5},
                           {"FORMAT", "DDD"},
                           {"LENGTH", 41.07}});
  }
  t.table.Open("CD");
  t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
  t.table.CloseAll();
}

// A short-report block of a numbered record, as it stands on paper.
std::string ShortBlock(int i) {
  return "\r\n Artist   : " + Pad(Name(i), 40) + "    Catalog No:" + std::to_string(i) +
         "\r\n Title    : " + Pad("TITLE " + std::to_string(i), 40) + "\r\n Type     : " + Pad("ROCK", 20) +
         "\r\n Label    : " + Pad("EMI", 40) +
         "\r\n Released : 1990"
         "\r\n Purchased: 01/02/93"
         "\r\n Songs (#): 9" +
         Blanks(38) +
         "Purchase Price: $  12.50"
         "\r\n Format   : DDD" +
         Blanks(40) +
         " Total Time:  41.07"
         "\r\n" +
         Blanks(20) + std::string(40, '*');
}
std::string Heading(int page) { return " [DISCOTEL 3.1]\r\n" + Blanks(34) + "PAGE " + std::to_string(page); }
const std::string kFormFeed = "\x0c\x0d";
const std::string kEndLine = "\r\n" + Blanks(30) + "<END OF REPORT>";

TEST(ShortReport, PagesHoldFiveThenSixRecordsAfterAFormFeed) {
  for (int n : {1, 5, 6, 12}) {
    SCOPED_TRACE(n);
    ui::testing::TestActions t;
    AddNumbered(t, n);
    t.terminal.Type({kEnter});  // order: Artist
    RunReport(t.ctx, kShort);
    std::string want;
    for (int i = 1; i <= n; ++i) {
      if (i == 1 || i % 6 == 0) want += kFormFeed + Heading(i / 6 + 1);
      want += ShortBlock(i);
    }
    want += kEndLine + kFormFeed;
    EXPECT_EQ(t.printer.bytes(), want);
    EXPECT_EQ(t.printer.jobs(), 1);
    EXPECT_FALSE(t.files().ExistsAnyCase("TEMP.NTX"));
    EXPECT_FALSE(t.table.is_open());
  }
}

TEST(CondensedReport, PagesHold59ThenSixtyRecordsWithoutAFirstFormFeed) {
  for (int n : {59, 60, 120}) {
    SCOPED_TRACE(n);
    ui::testing::TestActions t;
    AddNumbered(t, n);
    RunReport(t.ctx, kCondensed);  // no order list: no key
    std::string want;
    for (int i = 1; i <= n; ++i) {
      if (i == 1 || i % 60 == 0) want += (i == 1 ? "" : kFormFeed) + Heading(i / 60 + 1) + "\r\n";
      want += "\r\n " + Pad(Name(i), 40) + "TITLE " + std::to_string(i);
    }
    want += "\r\n" + kEndLine + kFormFeed;
    EXPECT_EQ(t.printer.bytes(), want);
    EXPECT_EQ(t.printer.jobs(), 1);
  }
}

TEST(FullReport, OneSheetPerRecordAllInOneJob) {
  ui::testing::TestActions t;
  AddNumbered(t, 3);
  t.terminal.Type({kEnter});
  RunReport(t.ctx, kFull);
  const std::string& bytes = t.printer.bytes();
  EXPECT_EQ(t.printer.jobs(), 1);
  size_t at = 0;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    size_t sheet = bytes.find("\r\n [DISCOTEL 3.1]\r\n Artist:  " + Name(i), at);
    ASSERT_EQ(sheet, at);  // each sheet starts where the last one's form feed left the paper
    at = bytes.find(kFormFeed, sheet);
    ASSERT_NE(at, std::string::npos);
    at += kFormFeed.size();
  }
  EXPECT_EQ(at, bytes.size());
}

TEST(FullReport, WithNoPrinterReadyEveryRecordIsVisitedAndNothingPrintedOrSaid) {
  ui::testing::TestActions t;
  AddNumbered(t, 3);
  t.printer.set_ready(false);
  t.terminal.Type({kEnter});
  RunReport(t.ctx, kFull);
  EXPECT_EQ(t.printer.bytes(), "");
  EXPECT_EQ(t.printer.jobs(), 0);
  EXPECT_EQ(t.terminal.keys_left(), 0u);
  EXPECT_NE(t.console.screen().RowText(12).find("Preparing Data Files"), std::string::npos);
}

// Records marked deleted (left by a delete cut short) were printed as CDs
// by every report although export left them out. Marked here: the first,
// one in the middle and the last in artist order; each report prints the
// other three exactly as a table of those three alone would.
TEST(ReportMarkedRecords, EveryReportPassesOverRecordsMarkedDeleted) {
  for (ReportKind mode : {kFull, kShort, kCondensed}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ui::testing::TestActions alone;
    AddNumbered(alone, 3);
    ui::testing::TestActions marked;
    marked.catalogue.Create();
    for (int i = 1; i <= 6; ++i) {
      // Records 1, 3 and 6 are the marked ones; 2, 4, 5 are the CDs 1, 2, 3.
      const bool gone = i == 1 || i == 3 || i == 6;
      const int n = gone ? 10 * i : (i == 2 ? 1 : i - 2);
      const std::string artist = gone ? (i == 6 ? "ZZ GONE" : i == 1 ? "A GONE" : "ARTIST 001B") : Name(n);
      marked.catalogue.AddRecord({{"ARTIST", artist},
                                  {"TITLE", "TITLE " + std::to_string(n)},
                                  {"CATALOG", double(n)},
                                  {"TYPE", "ROCK"},
                                  {"LABEL", "EMI"},
                                  {"RELEASE", "1990"},
                                  {"PURCHASE", "01/02/93"},
                                  {"NO_OF_TRAK", 9.0},
                                  {"PRICE", 12.5},
                                  {"FORMAT", "DDD"},
                                  {"LENGTH", 41.07}});
    }
    marked.table.Open("CD");
    for (uint32_t recno : {1u, 3u, 6u}) {
      marked.table.Goto(recno);
      marked.table.MarkDeleted();
    }
    marked.table.BuildIndex("CD_ART", "ARTIST + TITLE");
    marked.table.CloseAll();
    for (ui::testing::TestActions* t : {&alone, &marked}) {
      if (mode != kCondensed) t->terminal.Type({kEnter});  // order: Artist
      RunReport(t->ctx, mode);
    }
    EXPECT_EQ(marked.printer.bytes(), alone.printer.bytes());
    EXPECT_EQ(marked.printer.bytes().find("GONE"), std::string::npos);
  }
}

// The artists in the order the short report printed them.
std::vector<std::string> ArtistsPrinted(const std::string& bytes) {
  std::vector<std::string> artists;
  const std::string mark = "Artist   : ";
  for (size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + 1)) {
    std::string artist = bytes.substr(at + mark.size(), 40);
    artists.push_back(artist.substr(0, artist.find(' ')));
  }
  return artists;
}

TEST(ReportOrders, EachOfTheTenOrdersPrintsItsOwnOrder) {
  using V = std::vector<std::string>;
  const V want[10] = {
      {"ALPHA", "BRAVO", "CHARLIE", "DELTA"},  // artist
      {"BRAVO", "CHARLIE", "ALPHA", "DELTA"},  // title
      {"BRAVO", "ALPHA", "CHARLIE", "DELTA"},  // type
      {"BRAVO", "ALPHA", "DELTA", "CHARLIE"},  // catalog 2, 9, 10, 100 by value
      {"CHARLIE", "BRAVO", "ALPHA", "DELTA"},  // release
      {"ALPHA", "CHARLIE", "DELTA", "BRAVO"},  // songs 9 before 10; equal counts by artist
      {"ALPHA", "DELTA", "BRAVO", "CHARLIE"},  // purchase dates as text: "01/05/99" before "02/01/90"
      {"BRAVO", "ALPHA", "DELTA", "CHARLIE"},  // price by value
      {"ALPHA", "CHARLIE", "DELTA", "BRAVO"},  // format, then artist
      {"BRAVO", "CHARLIE", "DELTA", "ALPHA"},  // label, then artist
  };
  ASSERT_EQ(store::ReportOrders().size(), 10u);
  for (int entry = 1; entry <= 10; ++entry) {
    SCOPED_TRACE(store::ReportOrders()[entry - 1].entry);
    ui::testing::TestActions t;
    t.catalogue.Create();
    t.catalogue.AddRecord({{"ARTIST", "DELTA"},
                           {"TITLE", "ZEBRA"},
                           {"TYPE", "ROCK"},
                           {"CATALOG", 10.0},
                           {"RELEASE", "1999"},
                           {"NO_OF_TRAK", 10.0},
                           {"PURCHASE", "02/01/90"},
                           {"PRICE", 10.0},
                           {"FORMAT", "ADD"},
                           {"LABEL", "EMI"}});
    t.catalogue.AddRecord({{"ARTIST", "ALPHA"},
                           {"TITLE", "YELLOW"},
                           {"TYPE", "JAZZ"},
                           {"CATALOG", 9.0},
                           {"RELEASE", "1985"},
                           {"NO_OF_TRAK", 9.0},
                           {"PURCHASE", "01/05/99"},
                           {"PRICE", 9.5},
                           {"FORMAT", "AAD"},
                           {"LABEL", "SONY"}});
    t.catalogue.AddRecord({{"ARTIST", "CHARLIE"},
                           {"TITLE", "XRAY"},
                           {"TYPE", "POP"},
                           {"CATALOG", 100.0},
                           {"RELEASE", "1960"},
                           {"NO_OF_TRAK", 10.0},
                           {"PURCHASE", "06/15/95"},
                           {"PRICE", 15.25},
                           {"FORMAT", "AAD"},
                           {"LABEL", "EMI"}});
    t.catalogue.AddRecord({{"ARTIST", "BRAVO"},
                           {"TITLE", "WHISKEY"},
                           {"TYPE", "BLUES"},
                           {"CATALOG", 2.0},
                           {"RELEASE", "1970"},
                           {"NO_OF_TRAK", 12.0},
                           {"PURCHASE", "03/03/03"},
                           {"PRICE", 5.0},
                           {"FORMAT", "DDD"},
                           {"LABEL", "ARIOLA"}});
    std::vector<int> keys(static_cast<size_t>(entry - 1), kDown);
    keys.push_back(kEnter);
    t.terminal.Type(keys);
    RunReport(t.ctx, kShort);
    EXPECT_EQ(ArtistsPrinted(t.printer.bytes()), want[entry - 1]);
  }
}

TEST(ReportScreenView, WithNoPrinterReadyTheShortReportIsShownAScreenAtATime) {
  ui::testing::TestActions t;
  AddNumbered(t, 6);
  t.printer.set_ready(false);
  t.terminal.Type({kEnter, kPgDn, kPgDn, kPgDn, kEsc});
  RunReport(t.ctx, kShort);
  EXPECT_EQ(t.printer.bytes(), "");
  // Wait 0 is the order list; then the first screen.
  const facilities::ScreenBuffer& first = t.terminal.at_wait(1);
  EXPECT_EQ(first.RowText(0, 0, 14), " [DISCOTEL 3.1]");
  EXPECT_EQ(first.RowText(1, 34, 39), "PAGE 1");
  EXPECT_EQ(first.RowText(2, 0, 21), " Artist   : ARTIST 001");
  EXPECT_EQ(first.RowText(8, 0, 74), " Songs (#): 9" + Blanks(38) + "Purchase Price: $  12.50");
  EXPECT_EQ(first.RowText(10, 20, 59), std::string(40, '*'));
  EXPECT_NE(first.RowText(24).find("Esc to return to the menu"), std::string::npos);
  // Five blocks, an empty line, page 2 with record 6 and the end line: 60
  // lines, so the third screen is the last and PgDn stops there.
  const facilities::ScreenBuffer& last = t.terminal.at_wait(3);
  EXPECT_NE(last.RowText(24).find("Lines 37-60 of 60"), std::string::npos);
  EXPECT_EQ(last.RowText(23, 30, 44), "<END OF REPORT>");
  EXPECT_EQ(t.terminal.at_wait(4).RowText(23, 30, 44), "<END OF REPORT>");
}

TEST(ReportScreenView, CondensedReportScrollsLineByLineAndKeepsPagesApart) {
  ui::testing::TestActions t;
  AddNumbered(t, 61);
  t.printer.set_ready(false);
  t.terminal.Type({facilities::keys::kEnd, facilities::keys::kUp, facilities::keys::kHome, kEsc});
  RunReport(t.ctx, kCondensed);
  // 3 heading lines + 59 records, an empty line, 3 heading lines, 2
  // records, an empty line and the end line: 70 lines.
  const facilities::ScreenBuffer& end = t.terminal.at_wait(1);
  EXPECT_NE(end.RowText(24).find("Lines 47-70 of 70"), std::string::npos);
  EXPECT_EQ(end.RowText(17, 0, 14), " [DISCOTEL 3.1]");
  EXPECT_EQ(end.RowText(18, 34, 39), "PAGE 2");
  EXPECT_EQ(end.RowText(20, 0, 48), " " + Pad(Name(60), 40) + "TITLE 60");
  EXPECT_NE(t.terminal.at_wait(2).RowText(24).find("Lines 46-69 of 70"), std::string::npos);
  EXPECT_EQ(t.terminal.at_wait(3).RowText(0, 0, 14), " [DISCOTEL 3.1]");
}

TEST(ReportScreenView, RightAndLeftShowTheEndOfLinesWiderThanTheScreen) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  // The condensed line of a 40-character title is 81 columns wide.
  t.catalogue.AddRecord({{"ARTIST", "A"}, {"TITLE", std::string(39, 'T') + "Z"}});
  t.table.Open("CD");
  t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
  t.table.CloseAll();
  t.printer.set_ready(false);
  t.terminal.Type({facilities::keys::kRight, facilities::keys::kRight, facilities::keys::kLeft, kEsc});
  RunReport(t.ctx, kCondensed);
  EXPECT_EQ(t.terminal.at_wait(0).RowText(3, 79, 79), "T");
  EXPECT_EQ(t.terminal.at_wait(1).RowText(3, 0, 0), "A");  // one column further: as far as it goes
  EXPECT_EQ(t.terminal.at_wait(1).RowText(3, 79, 79), "Z");
  EXPECT_EQ(t.terminal.at_wait(2).RowText(3, 79, 79), "Z");
  EXPECT_EQ(t.terminal.at_wait(3).RowText(3, 0, 1), " A");
}

TEST(ReportTempIndex, ErasedOnEveryPathAndALeftoverOneToo) {
  struct Case {
    const char* what;
    ReportKind mode;
    int records;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"order list left with Esc", kShort, 2, {kEsc}},
      {"order list left with Left", kFull, 2, {facilities::keys::kLeft}},
      {"short report printed", kShort, 2, {kEnter}},
      {"full report printed", kFull, 2, {kEnter}},
      {"condensed report", kCondensed, 2, {}},
      {"empty table", kShort, 0, {kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::testing::TestActions t;
    AddNumbered(t, c.records);
    // What an interrupted run left behind.
    ASSERT_TRUE(t.files().WriteAllAtomically("temp.ntx", std::vector<uint8_t>{1, 2, 3}).ok());
    t.terminal.Type(c.keys);
    RunReport(t.ctx, c.mode);
    EXPECT_FALSE(t.files().ExistsAnyCase("TEMP.NTX"));
    EXPECT_FALSE(t.table.is_open());
    EXPECT_EQ(t.catalogue.Count(), static_cast<uint32_t>(c.records));
  }
}

TEST(ReportTempIndex, ErasedWhenTheProgramIsAskedToEndDuringTheReport) {
  // The end request (SIGTERM) leaves the screen view's key wait by an
  // exception; here the script running out stands in for it.
  ui::testing::TestActions t;
  AddNumbered(t, 3);
  t.printer.set_ready(false);
  t.terminal.Type({kEnter});
  EXPECT_THROW(RunReport(t.ctx, kShort), facilities::testing::ScriptExhausted);
  EXPECT_FALSE(t.files().ExistsAnyCase("TEMP.NTX"));
  EXPECT_FALSE(t.table.is_open());
  EXPECT_EQ(t.catalogue.Count(), 3u);
}

TEST(ReportEmptyTable, ShowsTheEmptyBoxAndNoOrderList) {
  ui::testing::TestActions t;
  AddNumbered(t, 0);
  t.terminal.Type({kEnter});
  RunReport(t.ctx, kShort);
  EXPECT_NE(t.terminal.at_wait(0).RowText(12).find("DataBase is Empty!"), std::string::npos);
  EXPECT_EQ(t.terminal.at_wait(0).RowText(10, 11, 24).find("Index on"), std::string::npos);
  EXPECT_EQ(t.printer.bytes(), "");
}

}  // namespace
}  // namespace output
