// Colour specs: every rule of the notation, and what bad specs do.
#include "toolkit/colour.h"

#include <gtest/gtest.h>

#include "facilities/terminal_testing.h"

namespace toolkit {

using facilities::ColourSet;
namespace {

TEST(ColourPair, LettersEitherCaseAndBrightForeground) {
  struct Case {
    const char* pair;
    uint8_t attr;
  };
  const Case cases[] = {
      {"W+/B", 0x1F},  {"w+/b", 0x1F}, {"N/W", 0x70},  {"W/N", 0x07},  {"r+/b", 0x1C}, {"GR+/N", 0x0E},
      {"RG+/N", 0x0E}, {"gr/n", 0x06}, {"BG/R", 0x43}, {"RB/W", 0x75}, {"rb/n", 0x05}, {"G/N", 0x02},
      {"W/B+", 0x1F},  {"+W/N", 0x0F}, {"N+/N", 0x08}, {"W", 0x07},    {"/B", 0x10},   {" W+ / B ", 0x1F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pair);
    EXPECT_EQ(ParseColourPair(c.pair), c.attr);
  }
}

TEST(ColourPair, UnknownOrEmptyPairGivesWhiteOnBlack) {
  for (const char* pair : {"", "Q/B", "W/X", "W/B/R", "/", "  "}) {
    SCOPED_TRACE(pair);
    EXPECT_EQ(ParseColourPair(pair), 0x07);
  }
}

TEST(ColourSpec, SlotsAreSetInOrderAndEmptyOrMissingPairsKeepTheirColour) {
  const ColourSet start{0x01, 0x02, 0x03, 0x04, 0x05};
  struct Case {
    const char* colour_spec;
    ColourSet expected;
  };
  const Case cases[] = {
      {"", start},
      {"W+/B", {0x1F, 0x02, 0x03, 0x04, 0x05}},
      {",,,,", start},
      {"W+/B,,R/W", {0x1F, 0x02, 0x74, 0x04, 0x05}},
      {",,,G/N", {0x01, 0x02, 0x03, 0x02, 0x05}},
      // Enhanced given without unselected: unselected follows it.
      {"w+/b,GR+/N", {0x1F, 0x0E, 0x03, 0x04, 0x0E}},
      {"w+/r,RG+/N,,,,", {0x4F, 0x0E, 0x03, 0x04, 0x0E}},
      // Both given: each keeps its own.
      {"w/n,N/W,,,B/W", {0x07, 0x70, 0x03, 0x04, 0x71}},
      // Only unselected.
      {",,,,GR+/B", {0x01, 0x02, 0x03, 0x04, 0x1E}},
      // A sixth pair is ignored.
      {"W/N,W/N,W/N,W/N,W/N,R/R", {0x07, 0x07, 0x07, 0x07, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour_spec);
    EXPECT_EQ(ParseColourSpec(c.colour_spec, start), c.expected);
  }
}

TEST(ColourSpec, APairWithAnUnknownLetterKeepsThatSlotsColour) {
  const ColourSet start{0x01, 0x02, 0x03, 0x04, 0x05};
  // The bad standard pair is skipped; the good enhanced pair still applies.
  EXPECT_EQ(ParseColourSpec("Z+/B,N/W", start), (ColourSet{0x01, 0x70, 0x03, 0x04, 0x70}));
  // A bad enhanced pair does not count as given: unselected is not copied.
  EXPECT_EQ(ParseColourSpec("W/N,Q/Q", start), (ColourSet{0x07, 0x02, 0x03, 0x04, 0x05}));
  EXPECT_EQ(ParseColourSpec("\xFF\x01/,,", start), start);
}

TEST(ColourSpec, SetColoursChangesTheConsoleColours) {
  facilities::testing::ScriptedTerminal terminal;
  Console console(terminal);
  SetColours(console, "W+/B");
  EXPECT_EQ(console.colours().standard, 0x1F);
  EXPECT_EQ(console.colours().enhanced, ColourSet{}.enhanced);
  SetColours(console, "w+/r,RG+/N,,,,");
  EXPECT_EQ(console.colours(), (ColourSet{0x4F, 0x0E, 0x00, 0x00, 0x0E}));
}

}  // namespace
}  // namespace toolkit
