/*
 * Runs the error box on a scripted terminal, which supplies the keys and keeps the screens it was
 * given. One test ends with Default, so the box is read from the terminal's last screen; the other
 * ends with Quit, so it can be read from the console.
 */
#include "toolkit/error_box.h"

#include <gtest/gtest.h>

#include "facilities/error_report.h"
#include "facilities/terminal_testing.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"

namespace toolkit {

using facilities::ColourSet;
using facilities::ErrorChoice;
using facilities::ScreenBuffer;
namespace {

TEST(ErrorReportBoxTest, ShowsTheTextAndTheChoicesOfferedAndWaitsForOne) {
  facilities::testing::ScriptedTerminal terminal({'x', 'D'});  // a key not offered is ignored
  Console console(terminal);
  WriteAt(console, 10, 12, "underneath");
  // Copied before Choose draws, to compare with the screen afterwards.
  ScreenBuffer before = console.screen();
  ColourSet colours = console.colours();
  ConsoleErrorReporter reporter(console);
  EXPECT_EQ(reporter.Choose("CD.DBF: No space left on device", false, true), ErrorChoice::kDefault);
  // The console's own screen has been restored by now; the terminal still holds the one with the
  // box.
  const ScreenBuffer& shown = terminal.last();
  EXPECT_EQ(shown.RowText(10, 12, 42), "CD.DBF: No space left on device");
  EXPECT_NE(shown.RowText(14).find("Q Quit    D Default"), std::string::npos) << shown.Dump();
  EXPECT_EQ(shown.RowText(14).find("Retry"), std::string::npos);
  EXPECT_EQ(shown.get(8, 10).ch, 0xC9);  // double frame
  EXPECT_EQ(shown.get(15, 69).ch, 0xBC);
  EXPECT_EQ(shown.get(10, 12).attr, 0x4F);  // bright white on red
  EXPECT_EQ(console.screen(), before);      // put back after the choice
  EXPECT_EQ(console.colours(), colours);
  EXPECT_EQ(terminal.keys_left(), 0u);
}

TEST(ErrorReportBoxTest, LongTextIsWrappedAndCut) {
  facilities::testing::ScriptedTerminal terminal({'q'});
  Console console(terminal);
  ConsoleErrorReporter reporter(console);
  // No blanks to break at: three lines of 56 hold 168 characters, and the 32 left over make the
  // third line end in dots.
  std::string text(200, 'x');
  EXPECT_EQ(reporter.Choose(text, true, false), ErrorChoice::kQuit);
  EXPECT_EQ(console.screen().RowText(10, 12, 67), std::string(56, 'x'));
  EXPECT_EQ(console.screen().RowText(12, 12, 67), std::string(53, 'x') + "...");
  EXPECT_NE(console.screen().RowText(14).find("R Retry"), std::string::npos);
}

}  // namespace
}  // namespace toolkit
