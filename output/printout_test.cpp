// The printer box's reason folded into its lines.
#include "output/printout.h"

#include <gtest/gtest.h>

namespace output {
namespace {

// The box used to cut its reason every 56 characters, in the middle of a
// word or of "(exit status 1)".
TEST(FoldText, LinesEndAtBlanksWithBracketedGroupsKeptWhole) {
  struct Case {
    std::string text;
    size_t width, rows;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 10, 3, {}},
      {"short", 10, 3, {"short"}},
      {"one two three four", 9, 3, {"one two", "three", "four"}},
      {"lp: failed (exit status 1): no", 16, 3, {"lp: failed", "(exit status 1):", "no"}},
      {"[a b] [c d]", 5, 3, {"[a b]", "[c d]"}},
      // A group that never closes is only words.
      {"why (not closed at all", 10, 3, {"why (not", "closed at", "all"}},
      // Wider than a line: cut where the line ends.
      {"abcdefghijkl x", 5, 4, {"abcde", "fghij", "kl x"}},
      // What does not fit ends the last line with "...".
      {"one two three four five", 9, 2, {"one two", "three..."}},
      {"aaaa bbbb cccc", 9, 1, {"aaaa b..."}},
      {"one two", 9, 1, {"one two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FoldText(c.text, c.width, c.rows), c.lines);
  }
}

}  // namespace
}  // namespace output
