// Positioned output on the printer, byte for byte; routing and jobs; console
// lines on the screen and on paper.
#include "toolkit/console_output.h"

#include <gtest/gtest.h>

#include "facilities/printer_testing.h"
#include "facilities/status_testing.h"
#include "facilities/terminal_testing.h"
#include "toolkit/draw.h"

namespace toolkit {

using facilities::Printer;
using facilities::Status;
using facilities::Value;
namespace {

// Members are built in declaration order, so console_ and printer_ exist before out_ refers to
// them and are still alive when out_'s destructor ends a job.
class OutputTest : public ::testing::Test {
 protected:
  OutputTest() : console_(terminal_), out_(console_, printer_) {}
  facilities::testing::ScriptedTerminal terminal_;
  Console console_;
  facilities::testing::MemoryPrinter printer_;
  OutputRouter out_;
};

struct Say {
  int row, col;
  const char* text;
};

// Each case gives the calls, the exact bytes on paper and the position the router holds
// afterwards. In the overprint case "XYZ" at column 5 leaves the column at 8; going back to 6
// takes CR and six blanks, and "__" ends at 8 again.
TEST_F(OutputTest, PositionedOutputOnPaper) {
  struct Case {
    const char* what;
    std::vector<Say> says;
    std::string bytes;
    int row, col;
  };
  const Case cases[] = {
      {"the first position", {{0, 0, "A"}}, "A", 0, 1},
      {"a later column is blanks", {{0, 3, "A"}}, "   A", 0, 4},
      {"each row down is CR LF, then blanks to the column",
       {{0, 0, "AB"}, {2, 1, "C"}},
       "AB\r\n\r\n C",
       2,
       2},
      {"an earlier column on the same row is CR then blanks: text overprints",
       {{1, 5, "XYZ"}, {1, 6, "__"}},
       "\r\n     XYZ\r      __",
       1,
       8},
      {"the column just after the text needs nothing", {{0, 0, "AB"}, {0, 2, "C"}}, "ABC", 0, 3},
      {"an earlier row ejects the page first",
       {{3, 0, "end"}, {1, 2, "top"}},
       "\r\n\r\n\r\nend\x0c\x0d\r\n  top",
       1,
       5},
      {"negative positions are the paper's edge", {{-2, -5, "Q"}}, "Q", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new printer and router for each case, so that each starts at (0, 0) with no bytes.
    facilities::testing::MemoryPrinter printer;
    OutputRouter out(console_, printer);
    RouteOutput(out, "PRINTER");
    for (const Say& say : c.says) WriteAt(out, say.row, say.col, say.text);
    EXPECT_EQ(printer.bytes(), c.bytes);
    EXPECT_EQ(PrinterRow(out), c.row);
    EXPECT_EQ(PrinterColumn(out), c.col);
  }
  EXPECT_EQ(console_.screen().RowText(0), std::string(80, ' '));  // nothing reached the screen
}

TEST_F(OutputTest, EjectSendsFormFeedAndReturnAndStartsAtTheTop) {
  RouteOutput(out_, "printer");
  WriteAt(out_, 2, 4, "x");
  EjectPage(out_);
  EXPECT_EQ(PrinterRow(out_), 0);
  // Without the reset in Eject, row 1 would lie above the printer's row 2 and this call would
  // eject once more; with it a single CR LF is enough.
  WriteAt(out_, 1, 0, "y");
  EXPECT_EQ(printer_.bytes(), "\r\n\r\n    x\x0c\x0d\r\ny");
}

TEST_F(OutputTest, PicturedValuesPrintAsOnTheScreen) {
  RouteOutput(out_, "PRINTER");
  WriteAt(out_, 0, 2, Value(3.45), "99.99");
  // The text " 3.45" runs from column 2 to 6, so three blanks lead to column 10, where the blank
  // value begins with two more: five blanks before the first slash.
  WriteAt(out_, 0, 10, Value(std::string(8, ' ')), "99/99/99");
  EXPECT_EQ(printer_.bytes(), "   3.45     /  /  ");
}

TEST_F(OutputTest, RoutingDecidesWhereSayAtGoesAndMakesOneJob) {
  WriteAt(out_, 3, 3, "screen");
  RouteOutput(out_, "PRINTER");
  WriteAt(out_, 0, 0, "paper");
  RouteOutput(out_, "Screen");
  WriteAt(out_, 4, 3, "again");
  RouteOutput(out_, "PLOTTER");  // not a device: nothing changes
  WriteAt(out_, 5, 3, "still");
  EXPECT_EQ(console_.screen().RowText(3, 3, 8), "screen");
  EXPECT_EQ(console_.screen().RowText(4, 3, 7), "again");
  EXPECT_EQ(console_.screen().RowText(5, 3, 7), "still");
  EXPECT_EQ(console_.screen().RowText(0, 0, 4), "     ");
  EXPECT_EQ(printer_.bytes(), "paper");
  EXPECT_EQ(printer_.jobs(), 1);
  // With no printout open, going back to the screen is what ended the job.
  EXPECT_FALSE(printer_.in_job());
}

TEST_F(OutputTest, PrinterReadyIsThePrintersAnswer) {
  EXPECT_TRUE(PrinterReady(out_));
  printer_.set_ready(false);
  EXPECT_FALSE(PrinterReady(out_));
}

TEST_F(OutputTest, ConsoleLinesScrollOnTheScreenAndAreCutAtItsEdge) {
  // A colour to look for later: the row opened by scrolling must carry it at column 70 too, where
  // no text was written.
  console_.colours().standard = 0x1F;
  WriteLine(out_, "first");
  EXPECT_EQ(console_.screen().RowText(1, 0, 5), "first ");
  WriteText(out_, "+more");
  EXPECT_EQ(console_.screen().RowText(1, 0, 10), "first+more ");
  const std::string wide(112, 'w');
  // 112 characters on an 80-column row: the last 32 are dropped, and the next row stays blank
  // because the text does not wrap.
  WriteLine(out_, wide);
  EXPECT_EQ(console_.screen().RowText(2), std::string(80, 'w'));
  EXPECT_EQ(console_.screen().RowText(3), std::string(80, ' '));
  WriteText(out_, "X");  // follows a cut line: cut too
  EXPECT_EQ(console_.screen().get(2, 79).ch, 'w');
  // Down to the last row, then every line scrolls the screen up one row.
  for (int i = 3; i <= 24; ++i) WriteLine(out_, "line " + std::to_string(i));
  EXPECT_EQ(console_.screen().RowText(24, 0, 6), "line 24");
  WriteLine(out_, "scrolled");
  EXPECT_EQ(console_.screen().RowText(24), "scrolled" + std::string(72, ' '));
  EXPECT_EQ(console_.screen().RowText(23, 0, 6), "line 24");
  EXPECT_EQ(console_.screen().RowText(0, 0, 4), "first");
  EXPECT_EQ(console_.screen().RowText(1), std::string(80, 'w'));
  EXPECT_EQ(console_.screen().get(24, 70).attr, 0x1F);
  EXPECT_TRUE(printer_.bytes().empty());
}

// Paper gets all 112 characters and then "!", while the screen drops the excess and the "!". The
// line before the echo did not move the paper, so "two" is on paper row 2.
TEST_F(OutputTest, EchoSendsConsoleLinesWholeToPaperAsOneJob) {
  const std::string wide(112, 'w');
  WriteLine(out_, "not printed");
  EchoToPrinter(out_, true);
  WriteLine(out_, wide);
  WriteText(out_, "!");
  WriteLine(out_, "two");
  EXPECT_EQ(PrinterRow(out_), 2);
  EjectPage(out_);
  EchoToPrinter(out_, false);
  WriteLine(out_, "not printed either");
  EXPECT_EQ(printer_.bytes(), "\r\n" + wide + "!\r\ntwo\x0c\x0d");
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_FALSE(printer_.in_job());
}

TEST_F(OutputTest, RoutingDoesNotSendConsoleLinesToPaper) {
  RouteOutput(out_, "PRINTER");
  // WriteLine looks at the echo and not at the device, so no byte is sent.
  WriteLine(out_, "screen only");
  EXPECT_TRUE(printer_.bytes().empty());
  EXPECT_EQ(console_.screen().RowText(1, 0, 10), "screen only");
}

TEST_F(OutputTest, AnEjectOutsideAJobIsAJobOfItsOwn) {
  // Nothing holds a job open here, so Send begins and ends one around the two bytes.
  EjectPage(out_);
  EXPECT_EQ(printer_.bytes(), "\x0c\x0d");
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_FALSE(printer_.in_job());
}

// The open printout keeps UpdateJob from ending the job at each return to the screen. After every
// eject the router is back at (0, 0), so each sheet repeats the same bytes: CR LF, one blank, the
// text, form feed, CR.
TEST_F(OutputTest, APrintoutIsOneJobHoweverOftenOutputIsRoutedToPaperAndBack) {
  Printout printout(out_);
  for (int sheet = 0; sheet < 3; ++sheet) {
    RouteOutput(out_, "PRINTER");
    WriteAt(out_, 1, 1, "sheet");
    EjectPage(out_);
    RouteOutput(out_, "SCREEN");
  }
  EXPECT_TRUE(printer_.in_job());
  EXPECT_OK(printout.Finish());
  EXPECT_FALSE(printer_.in_job());
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_EQ(printer_.bytes(), "\r\n sheet\x0c\x0d\r\n sheet\x0c\x0d\r\n sheet\x0c\x0d");
  // A printout that sends nothing starts no job.
  Printout empty(out_);
  EXPECT_OK(empty.Finish());
  EXPECT_EQ(printer_.jobs(), 1);
}

TEST_F(OutputTest, TextOnPaperIsInThePrintersEncodingWithControlBytesAsBlanks) {
  struct Case {
    bool utf8;
    std::string text;
    std::string bytes;
  };
  // Some literals are split after an escape because a hex escape takes in every hex digit that
  // follows it. The length given for "a\0b" keeps its NUL from ending the string.
  const Case cases[] = {
      {false, "K\x94nig", "\r\nK\x94nig|"},
      {true, "K\x94nig", "\r\nK\xc3\xb6nig|"},
      {true, "\xc4\xcd\xba", "\r\n\xe2\x94\x80\xe2\x95\x90\xe2\x95\x91|"},
      {false,
       "a\rb\nc\x0c"
       "d\x1b"
       "e\x7f"
       "f\x01",
       "\r\na b c d e f |"},
      {true, std::string("a\0b", 3), "\r\na b|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    facilities::testing::MemoryPrinter printer;
    printer.set_utf8(c.utf8);
    OutputRouter out(console_, printer);
    RouteOutput(out, "PRINTER");
    WriteAt(out, 1, 0, c.text);
    // Positions count characters, not bytes.
    EXPECT_EQ(PrinterColumn(out), static_cast<int>(c.text.size()));
    // Placed at the column the router should hold: a wrong count would put blanks or a CR before
    // the bar.
    WriteAt(out, 1, static_cast<int>(c.text.size()), "|");
    RouteOutput(out, "SCREEN");
    EXPECT_EQ(printer.bytes(), c.bytes);
  }
  // Console lines echoed to paper go the same way.
  facilities::testing::MemoryPrinter printer;
  printer.set_utf8(true);
  OutputRouter out(console_, printer);
  EchoToPrinter(out, true);
  WriteLine(out, "\x94\n");
  WriteText(out, "\x0c!");
  EchoToPrinter(out, false);
  // The newline ending the first text and the form feed starting the second each become a blank,
  // hence two before "!".
  EXPECT_EQ(printer.bytes(), "\r\n\xc3\xb6  !");
}

// A printer that fails its Nth write.
class FailingPrinter final : public Printer {
 public:
  explicit FailingPrinter(int fail_at) : fail_at_(fail_at) {}
  bool Ready() override { return true; }
  Status BeginJob() override {
    ++jobs;
    return Status::Ok();
  }
  Status Write(std::string_view bytes) override {
    // The failing call is counted too, but its bytes are not taken. Later writes succeed, so it is
    // the router, not this printer, that must drop the rest.
    if (++writes == fail_at_) return Status::IoError("lp: broken pipe");
    taken.append(bytes);
    return Status::Ok();
  }
  Status EndJob() override { return Status::Ok(); }
  bool TakesUtf8() const override { return false; }
  int jobs = 0, writes = 0;
  std::string taken;

 private:
  int fail_at_;
};

// The first "sheet" is write 1 and leaves the column at 5. The second sheet needs a CR to return
// to column 0, and that CR is write 2, which fails; the text after it and the third sheet never
// reach Write.
TEST_F(OutputTest, AfterAFailedWriteTheRestOfThePrintoutIsDroppedAndTheFailureKept) {
  FailingPrinter printer(2);
  OutputRouter out(console_, printer);
  Printout printout(out);
  for (int sheet = 0; sheet < 3; ++sheet) {
    RouteOutput(out, "PRINTER");
    WriteAt(out, 0, 0, "sheet");
    RouteOutput(out, "SCREEN");
  }
  Status status = printout.Finish();
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.ToString().find("broken pipe"), std::string::npos);
  EXPECT_EQ(printer.taken, "sheet");
  EXPECT_EQ(printer.writes, 2);
  EXPECT_EQ(printer.jobs, 1);
  // The next printout starts afresh.
  Printout next(out);
  RouteOutput(out, "PRINTER");
  WriteAt(out, 0, 0, "again");
  RouteOutput(out, "SCREEN");
  EXPECT_OK(next.Finish());
  // The router counts columns for dropped text too, so it still stood at column 5 and sent a CR
  // before "again".
  EXPECT_EQ(printer.taken, "sheet\ragain");
}

}  // namespace
}  // namespace toolkit
