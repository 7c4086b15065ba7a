// The record sheet byte for byte, and "Print A Record" around it: the
// chooser, the ready test, one job, the closing form feed.
#include "output/record_sheet.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "output/print_record.h"
#include "toolkit/console_output.h"
#include "ui/action_context_testing.h"

namespace output {
namespace {

using facilities::keys::kEnter;
using facilities::keys::kEsc;

// `text` must not be longer than `width`: the subtraction is unsigned and would wrap to a huge
// count.
std::string Pad(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}
std::string Blanks(size_t n) { return std::string(n, ' '); }

// Adds one record with `songs` songs. The first has its own title and a time of 3.45, the others
// are "SONG n" at 1.05, so a test can tell the lines apart. TITLE and PURCHASE are not set, which
// is why the expected sheet shows them blank.
void AddFixture(ui::testing::TestActions& t, int songs) {
  std::vector<store::testing::FieldValue> values = {
      {"ARTIST", "ABBA"}, {"CATALOG", 1234.0}, {"TYPE", "POP"},
      {"LABEL", "POLAR"}, {"RELEASE", "1976"}, {"PRICE", 12.34},
      {"FORMAT", "ADD"},  {"LENGTH", 3.45},    {"NO_OF_TRAK", static_cast<double>(songs)}};
  for (int n = 1; n <= songs; ++n) {
    values.push_back(
        {"SONG" + std::to_string(n), n == 1 ? std::string("DANCING QUEEN") : "SONG " + std::to_string(n)});
    values.push_back({"MINSEC" + std::to_string(n), n == 1 ? 3.45 : 1.05});
  }
  t.catalogue.AddRecord(values);
}

// The sheet of record 1 as PrintRecordSheet sends it.
std::string Sheet(ui::testing::TestActions& t) {
  // No index is attached here, so the sheet is that of the table's first record as stored.
  t.table.Open("CD");
  toolkit::RouteOutput(t.out, "PRINTER");
  PrintRecordSheet(t.ctx);
  toolkit::RouteOutput(t.out, "SCREEN");
  t.table.CloseAll();
  return t.printer.bytes();
}

// Each test starts with an empty catalogue. Those that go through PrintRecord call IndexByArtist
// after adding their records, so that CD_ART covers them; those that go through Sheet need no
// index.
class RecordSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { t.catalogue.Create(); }
  void IndexByArtist() {
    t.table.Open("CD");
    t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
    t.table.CloseAll();
  }
  ui::testing::TestActions t;
};

// Rows 1 to 8 and the song heading of the fixture: blank title, blank
// purchase date, a price with two decimals.
const std::string kHead =
    "\r\n [DISCOTEL 3.1]"
    "\r\n Artist:  " +
    Pad("ABBA", 40) + Blanks(5) +
    "Catalog No: 1234"
    "\r\n Title:   " +
    Blanks(40) + "\r\n Type of Music: " + Pad("POP", 20) + "\r\n CD Label: " + Pad("POLAR", 40) +
    "\r\n Release Date:  1976" + Blanks(32) +
    "Date of Purchase:  /  /  "
    "\r\n Number of Songs: \r" +
    Blanks(17) + " 1" + Blanks(33) +
    "Purchase Price: $12.34"
    "\r\n Format (AAD), (ADD), (DAD), (DDD): ADD" +
    Blanks(13) +
    "Total Time:    3.45"
    "\r\n\r\n\r\n" +
    Blanks(12) + "Song Titles" + Blanks(32) + "Time";

// The song line takes 17 columns (number in column 1, title from column 4), so 38 blanks lead to
// the time in column 55. Nothing follows the time, which also shows that the sheet itself sends no
// form feed.
TEST_F(RecordSheetTest, OneSongSheetByteForByte) {
  AddFixture(t, 1);
  EXPECT_EQ(Sheet(t), kHead + "\r\n\r\n 1  DANCING QUEEN" + Blanks(38) + " 3.45");
}

// Printing starts on row 0 and each CR LF pair moves down one row, so the number of pairs is the
// last row reached: 11 with no songs, 12 + 10 = 22 with ten, 62 with fifty.
TEST_F(RecordSheetTest, SongLinesRunFromRow13OnePerSong) {
  struct Case {
    int songs;
    int last_row;
  };
  for (Case c : {Case{0, 11}, Case{10, 22}, Case{50, 62}}) {
    SCOPED_TRACE(c.songs);
    // Every case gets its own catalogue and printer, so the bytes compared hold one sheet only.
    ui::testing::TestActions fresh;
    fresh.catalogue.Create();
    AddFixture(fresh, c.songs);
    const std::string sheet = Sheet(fresh);
    size_t rows = 0;
    // The search resumes two bytes on, past the pair just counted.
    for (size_t at = sheet.find("\r\n"); at != std::string::npos; at = sheet.find("\r\n", at + 2)) ++rows;
    EXPECT_EQ(static_cast<int>(rows), c.last_row);
    // The count line shows both digits from 10 on.
    const std::string count = c.songs < 10 ? " " + std::to_string(c.songs) : std::to_string(c.songs);
    EXPECT_NE(sheet.find("Number of Songs: \r" + Blanks(17) + count + Blanks(33)), std::string::npos);
    if (c.songs >= 10) {
      const std::string n = std::to_string(c.songs);
      // The title starts in column 4 and "SONG " takes five characters, so for song 10 the gap up
      // to column 55 is 55 - 4 - 5 - 2 = 44 blanks.
      EXPECT_NE(sheet.find("\r\n " + n + " SONG " + n + Blanks(55 - 4 - 5 - n.size()) + " 1.05"),
                std::string::npos);
      EXPECT_EQ(sheet.substr(sheet.size() - 5), " 1.05");
    } else {
      // With no songs the sheet must stop right after the "Time" heading.
      EXPECT_EQ(sheet.substr(sheet.size() - 4), "Time");
    }
  }
}

TEST_F(RecordSheetTest, BytesAnotherToolLeftInAFieldPrintAsBlanks) {
  // The literal is split before "D" because D is a hex digit and would otherwise be read as part
  // of the \x0c escape.
  t.catalogue.AddRecord({{"ARTIST",
                          "A\rB\nC\x0c"
                          "D"},
                         {"NO_OF_TRAK", 1.0},
                         {"SONG1", "X\x1bY"}});
  const std::string sheet = Sheet(t);
  EXPECT_NE(sheet.find("Artist:  A B C D"), std::string::npos);
  EXPECT_NE(sheet.find("  X Y"), std::string::npos);
  // Only escape and form feed can be ruled out for the whole sheet, since carriage returns and
  // line feeds also move it from row to row.
  EXPECT_EQ(sheet.find('\x1b'), std::string::npos);
  EXPECT_EQ(sheet.find('\x0c'), std::string::npos);
}

// ZAPPA is added first, so ABBA is the second record stored. Getting ABBA from the first row of
// the chooser shows that the list follows the artist index and that the chosen record is the one
// printed.
TEST_F(RecordSheetTest, PrintARecordPrintsTheChosenSheetAsOneJobWithAFormFeed) {
  t.catalogue.AddCd("ZAPPA", "APOSTROPHE");
  AddFixture(t, 1);
  IndexByArtist();
  t.terminal.Type({kEnter});  // the first row: ABBA
  PrintRecord(t.ctx);
  // Comparing all the bytes also proves that nothing comes before the sheet and that one form feed
  // with its carriage return ends it.
  EXPECT_EQ(t.printer.bytes(), kHead + "\r\n\r\n 1  DANCING QUEEN" + Blanks(38) + " 3.45\x0c\x0d");
  EXPECT_EQ(t.printer.jobs(), 1);
  EXPECT_FALSE(t.printer.in_job());
  EXPECT_FALSE(t.table.is_open());
}

// Two runs share one printer: the first leaves the chooser with Esc while the printer is still
// ready, the second picks a record after it has stopped being ready. The checks at the end cover
// both.
TEST_F(RecordSheetTest, NothingIsPrintedWhenTheChooserIsLeftOrThePrinterIsNotReady) {
  AddFixture(t, 1);
  IndexByArtist();
  t.terminal.Type({kEsc});
  PrintRecord(t.ctx);
  t.printer.set_ready(false);
  t.terminal.Type({kEnter});
  PrintRecord(t.ctx);
  EXPECT_EQ(t.printer.bytes(), "");
  EXPECT_EQ(t.printer.jobs(), 0);
  // No message: the chooser's box is still what the screen shows.
  EXPECT_NE(t.console.screen().RowText(10, 11, 33).find("Print Which Record?"), std::string::npos);
  EXPECT_FALSE(t.table.is_open());
}

// The box is read from the screen as it stood at the first wait for a key, which the typed Enter
// then ends.
TEST_F(RecordSheetTest, AnEmptyTableShowsTheEmptyBoxAndPrintsNothing) {
  IndexByArtist();
  t.terminal.Type({kEnter});
  PrintRecord(t.ctx);
  EXPECT_NE(t.terminal.at_wait(0).RowText(12).find("DataBase is Empty!"), std::string::npos);
  EXPECT_EQ(t.printer.bytes(), "");
}

}  // namespace
}  // namespace output
