// Positioned output on the printer, byte for byte; routing and jobs; console
// lines on the screen and on paper.
#include "facilities/console_output.h"

#include <gtest/gtest.h>

#include "facilities/draw.h"

namespace facilities {
namespace {

// Members are constructed in declaration order, so the terminal must stand before the console, and
// the console and printer before the router that is built on them. Each test gets a new fixture,
// so no row, route or job carries over.
class OutputTest : public ::testing::Test {
 protected:
  OutputTest() : console_(terminal_), out_(console_, printer_) {}
  MemoryTerminal terminal_;
  Console console_;
  MemoryPrinter printer_;
  OutputRouter out_;
};

struct Say {
  int row, col;
  const char* text;
};

TEST_F(OutputTest, PositionedOutputOnPaper) {
  struct Case {
    const char* what;
    std::vector<Say> says;
    std::string bytes;
    int row, col;
  };
  // The overprint case, traced: row 1 takes one CR LF, then five blanks and XYZ leave the column
  // at 8. Column 6 is behind that, so a CR goes back to 0 and six blanks lead to the underscores,
  // which end at 8 again.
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
    // A printer and router of its own start each case with no bytes and at row 0, column 0. The
    // console is shared, so the check after the loop covers all the cases.
    MemoryPrinter printer;
    OutputRouter out(console_, printer);
    ROUTE_OUTPUT(out, "PRINTER");
    for (const Say& say : c.says) SAY_AT(out, say.row, say.col, say.text);
    EXPECT_EQ(printer.bytes(), c.bytes);
    EXPECT_EQ(PRINTER_ROW(out), c.row);
    EXPECT_EQ(PRINTER_COL(out), c.col);
  }
  EXPECT_EQ(console_.screen().RowText(0), std::string(80, ' '));  // nothing reached the screen
}

TEST_F(OutputTest, EjectSendsFormFeedAndReturnAndStartsAtTheTop) {
  // Device names match without regard to case.
  ROUTE_OUTPUT(out_, "printer");
  SAY_AT(out_, 2, 4, "x");
  EJECT_PAGE(out_);
  EXPECT_EQ(PRINTER_ROW(out_), 0);
  // The eject put the row back to 0, so row 1 is one CR LF down. Had the count stayed at 2, this
  // would be an earlier row and eject a second page.
  SAY_AT(out_, 1, 0, "y");
  EXPECT_EQ(printer_.bytes(), "\r\n\r\n    x\x0c\x0d\r\ny");
}

TEST_F(OutputTest, PicturedValuesPrintAsOnTheScreen) {
  ROUTE_OUTPUT(out_, "PRINTER");
  // The picture is five wide and blanks the leading zero, so the number fills columns 2 to 6.
  // Three blanks then lead to column 10, where the blank date shows just its slashes.
  SAY_AT(out_, 0, 2, Value(3.45), "99.99");
  SAY_AT(out_, 0, 10, Value(std::string(8, ' ')), "99/99/99");
  EXPECT_EQ(printer_.bytes(), "   3.45     /  /  ");
}

TEST_F(OutputTest, RoutingDecidesWhereSayAtGoesAndMakesOneJob) {
  SAY_AT(out_, 3, 3, "screen");
  ROUTE_OUTPUT(out_, "PRINTER");
  SAY_AT(out_, 0, 0, "paper");
  ROUTE_OUTPUT(out_, "Screen");
  SAY_AT(out_, 4, 3, "again");
  ROUTE_OUTPUT(out_, "PLOTTER");  // not a device: nothing changes
  SAY_AT(out_, 5, 3, "still");
  // Both column bounds are included: 3 to 8 is six characters.
  EXPECT_EQ(console_.screen().RowText(3, 3, 8), "screen");
  EXPECT_EQ(console_.screen().RowText(4, 3, 7), "again");
  EXPECT_EQ(console_.screen().RowText(5, 3, 7), "still");
  EXPECT_EQ(console_.screen().RowText(0, 0, 4), "     ");
  EXPECT_EQ(printer_.bytes(), "paper");
  // Routing to the printer opened the job and routing back to the screen closed it.
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_FALSE(printer_.in_job());
}

TEST_F(OutputTest, PrinterReadyIsThePrintersAnswer) {
  EXPECT_TRUE(PRINTER_READY(out_));
  printer_.set_ready(false);
  EXPECT_FALSE(PRINTER_READY(out_));
}

TEST_F(OutputTest, ConsoleLinesScrollOnTheScreenAndAreCutAtItsEdge) {
  console_.colours().standard = 0x1F;
  CONSOLE_LINE(out_, "first");
  // A console line moves down before it writes, so the first one lands on row 1.
  EXPECT_EQ(console_.screen().RowText(1, 0, 5), "first ");
  CONSOLE_TEXT(out_, "+more");
  EXPECT_EQ(console_.screen().RowText(1, 0, 10), "first+more ");
  const std::string wide(112, 'w');
  CONSOLE_LINE(out_, wide);
  EXPECT_EQ(console_.screen().RowText(2), std::string(80, 'w'));
  EXPECT_EQ(console_.screen().RowText(3), std::string(80, ' '));
  CONSOLE_TEXT(out_, "X");  // follows a cut line: cut too
  EXPECT_EQ(console_.screen().get(2, 79).ch, 'w');
  // Down to the last row, then every line scrolls the screen up one row.
  for (int i = 3; i <= 24; ++i) CONSOLE_LINE(out_, "line " + std::to_string(i));
  EXPECT_EQ(console_.screen().RowText(24, 0, 6), "line 24");
  CONSOLE_LINE(out_, "scrolled");
  EXPECT_EQ(console_.screen().RowText(24), "scrolled" + std::string(72, ' '));
  EXPECT_EQ(console_.screen().RowText(23, 0, 6), "line 24");
  EXPECT_EQ(console_.screen().RowText(0, 0, 4), "first");
  EXPECT_EQ(console_.screen().RowText(1), std::string(80, 'w'));
  // Column 70 is past the eight letters written: the blank part of the row scrolled in has the
  // standard colour too.
  EXPECT_EQ(console_.screen().get(24, 70).attr, 0x1F);
  EXPECT_TRUE(printer_.bytes().empty());
}

TEST_F(OutputTest, EchoSendsConsoleLinesWholeToPaperAsOneJob) {
  const std::string wide(112, 'w');
  CONSOLE_LINE(out_, "not printed");
  ECHO_TO_PRINTER(out_, true);
  CONSOLE_LINE(out_, wide);
  CONSOLE_TEXT(out_, "!");
  CONSOLE_LINE(out_, "two");
  // Two echoed lines, each begun with CR LF, make row 2; the "!" stays on the row of the line
  // before it.
  EXPECT_EQ(PRINTER_ROW(out_), 2);
  EJECT_PAGE(out_);
  ECHO_TO_PRINTER(out_, false);
  CONSOLE_LINE(out_, "not printed either");
  EXPECT_EQ(printer_.bytes(), "\r\n" + wide + "!\r\ntwo\x0c\x0d");
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_FALSE(printer_.in_job());
}

TEST_F(OutputTest, RoutingDoesNotSendConsoleLinesToPaper) {
  // The route governs SAY_AT; console lines reach paper through the echo.
  ROUTE_OUTPUT(out_, "PRINTER");
  CONSOLE_LINE(out_, "screen only");
  EXPECT_TRUE(printer_.bytes().empty());
  EXPECT_EQ(console_.screen().RowText(1, 0, 10), "screen only");
}

TEST_F(OutputTest, AnEjectOutsideAJobIsAJobOfItsOwn) {
  EJECT_PAGE(out_);
  EXPECT_EQ(printer_.bytes(), "\x0c\x0d");
  EXPECT_EQ(printer_.jobs(), 1);
  EXPECT_FALSE(printer_.in_job());
}

}  // namespace
}  // namespace facilities
