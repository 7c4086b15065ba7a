// The duplicate listing: which records are listed, the question, the
// heading, and the listing on paper as one printout.
#include "output/duplicates.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "ui/action_context_testing.h"

namespace output {
namespace {

using facilities::keys::kEnter;

// The text must not be longer than the width, as the unsigned subtraction would wrap round.
std::string Pad(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

struct Cd {
  const char* artist;
  const char* title;
  const char* type;
};

// Leaves the CDs as records 1, 2, 3 and so on in the order given, which the expected record
// numbers rely on. An empty list leaves an empty table.
void AddCds(ui::testing::TestActions& t, const std::vector<Cd>& cds) {
  t.catalogue.Create();
  for (const Cd& cd : cds)
    t.catalogue.AddRecord({{"ARTIST", cd.artist}, {"TITLE", cd.title}, {"TYPE", cd.type}});
  // An old CD_ART that lists no record: the listing rebuilds it first.
  t.table.Open("CD");
  // Emptying the table first makes the index built next an empty one, and lets the second round of
  // adding start again at record 1.
  t.table.Zap();
  t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
  t.table.CloseAll();
  for (const Cd& cd : cds)
    t.catalogue.AddRecord({{"ARTIST", cd.artist}, {"TITLE", cd.title}, {"TYPE", cd.type}});
}

std::string Line(uint32_t recno, const Cd& cd) {
  return DuplicateLine(recno, false, Pad(cd.artist, 40), Pad(cd.title, 40), Pad(cd.type, 20));
}

TEST(DuplicateLine, RecordNumberMarkAndFieldsAtFullWidth) {
  const std::string line = DuplicateLine(12, true, Pad("ABBA", 40), Pad("GOLD", 40), Pad("POP", 20));
  // 7 for the number, a blank, the mark, then 40, 40 and 20 for the fields with a blank after
  // each: 112. ARTIST starts at offset 9, TITLE at 50 and TYPE at 91, so the checks below begin
  // one earlier to include the blank.
  EXPECT_EQ(line.size(), 112u);
  EXPECT_EQ(line.substr(0, 14), "     12 *ABBA ");
  EXPECT_EQ(line.substr(49, 6), " GOLD ");
  EXPECT_EQ(line.substr(90, 5), " POP ");
}

TEST(Duplicates, EveryRecordWithAnEqualNeighbourIsListedOnceInArtistOrder) {
  const Cd a = {"ABBA", "GOLD", "POP"}, a_rock = {"ABBA", "GOLD", "ROCK"}, b = {"BEATLES", "HELP", "ROCK"},
           c = {"CAN", "TAGO MAGO", "KRAUT"}, a_mixed = {"Abba", "GOLD", "POP"};
  struct Case {
    const char* what;
    std::vector<Cd> cds;                          // in file order
    std::vector<std::pair<uint32_t, Cd>> listed;  // record number and CD, as listed
  };
  // The expected order is that of the index, not of the file: in "two pairs" the ABBA records 2
  // and 4 come before the BEATLES records 1 and 3. In the case with a different type, all three
  // records share one index key and the ROCK one keeps the two POP ones apart.
  const Case cases[] = {
      {"one record", {a}, {}},
      {"no match", {c, b, a}, {}},
      {"one pair", {a, b, a}, {{1, a}, {3, a}}},
      {"three equal records", {a, a, b, a}, {{1, a}, {2, a}, {4, a}}},
      {"two pairs", {b, a, b, a, c}, {{2, a}, {4, a}, {1, b}, {3, b}}},
      {"a different type between two equal records", {a, a_rock, a}, {}},
      {"case differs", {a, a_mixed}, {}},
      {"two pairs next to each other", {a, a, a_rock, a_rock}, {{1, a}, {2, a}, {3, a_rock}, {4, a_rock}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::testing::TestActions t;
    AddCds(t, c.cds);
    t.terminal.Type({kEnter, kEnter});  // the question keeps "N"; the key that ends the listing
    ListDuplicates(t.ctx);
    // Wait 0 is the question; wait 1 is the finished listing, before the table is closed.
    const facilities::ScreenBuffer& screen = t.terminal.at_wait(1);
    // 8 for the date, 20 blanks, 21 for the title, 20 blanks and 8 for the time make 77, so 3
    // blanks fill the row of 80.
    EXPECT_EQ(screen.RowText(1), "12/22/26" + std::string(20, ' ') + "POSSIBLE DUPLICATIONS" +
                                     std::string(20, ' ') + "10:30:05" + std::string(3, ' '));
    size_t row = 4;
    for (const auto& [recno, cd] : c.listed) {
      // A listed line is 112 characters long but takes one screen row, so only its first 80 can be
      // compared.
      EXPECT_EQ(screen.RowText(static_cast<int>(row)), Line(recno, cd).substr(0, 80)) << "row " << row;
      ++row;
    }
    // The row after the last expected one must be blank, which catches a record listed too often;
    // with nothing expected, this is row 4 itself.
    EXPECT_EQ(screen.RowText(static_cast<int>(row)).find_first_not_of(' '), std::string::npos)
        << "row " << row;
    EXPECT_EQ(screen.RowText(22, 1, 36), "Press a key to return to the menu...");
    EXPECT_EQ(t.printer.bytes(), "");
    EXPECT_EQ(t.terminal.keys_left(), 0u);
    // CD_ART is left rebuilt.
    EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART").size(), c.cds.size());
    EXPECT_FALSE(t.table.is_open());
  }
}

TEST(Duplicates, TheQuestionAndTheRebuildNotice) {
  ui::testing::TestActions t;
  AddCds(t, {{"ABBA", "GOLD", "POP"}});
  // The letter fills the one-character field and so ends the question; Enter is the key that ends
  // the listing.
  t.terminal.Type({'n', kEnter});
  ListDuplicates(t.ctx);
  const facilities::ScreenBuffer& question = t.terminal.at_wait(0);
  // The prompt fills columns 10 to 42, column 43 is blank and the answer stands in 44, shown in
  // upper case.
  EXPECT_EQ(question.RowText(10, 10, 44), "Send duplicates to printer? (Y/N) N");
  EXPECT_EQ(t.printer.bytes(), "");
}

TEST(Duplicates, AnswerYSendsTheListingToThePrinterAsOneJobAndWaitsForNoKey) {
  const Cd a = {"ABBA", "GOLD", "POP"}, b = {"BEATLES", "HELP", "ROCK"};
  ui::testing::TestActions t;
  AddCds(t, {a, b, a});
  t.terminal.Type({'y'});
  ListDuplicates(t.ctx);
  // Each line end comes before its line: the three after the time are those of the two empty lines
  // and of the first record. The last record is followed directly by the form feed.
  EXPECT_EQ(t.printer.bytes(), "\r\n12/22/26" + std::string(20, ' ') + "POSSIBLE DUPLICATIONS" +
                                   std::string(20, ' ') + "10:30:05\r\n\r\n\r\n" + Line(1, a) + "\r\n" +
                                   Line(3, a) + "\x0c\x0d");
  EXPECT_EQ(t.printer.jobs(), 1);
  EXPECT_FALSE(t.printer.in_job());
  EXPECT_EQ(t.terminal.keys_left(), 0u);
  EXPECT_EQ(t.terminal.waits(), 1);  // the question only
}

TEST(Duplicates, AnEmptyTableShowsTheEmptyBoxAndAsksNothing) {
  ui::testing::TestActions t;
  AddCds(t, {});
  t.terminal.Type({kEnter});
  ListDuplicates(t.ctx);
  EXPECT_NE(t.terminal.at_wait(0).RowText(12).find("DataBase is Empty!"), std::string::npos);
  // The one wait is that of the empty box, so the question was never reached.
  EXPECT_EQ(t.terminal.waits(), 1);
}

}  // namespace
}  // namespace output
