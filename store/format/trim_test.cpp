#include "store/format/trim.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace store {
namespace {

// The blanks of a field are taken eight at a time where they can be, so
// every length of text and of padding across a few words is tried, with
// a byte that is neither text nor padding at each end of the span to show
// that nothing outside it is read as padding.
TEST(TrimTest, TrimRightTakesEveryBlankAtTheEndAndNoOther) {
  for (size_t text = 0; text <= 19; ++text) {
    for (size_t blanks = 0; blanks <= 27; ++blanks) {
      const std::string words = std::string(text, 'x') + (text > 3 ? " y" : "");
      const std::string field = "#" + words + std::string(blanks, ' ') + "#";
      const std::string_view inside = std::string_view(field).substr(1, field.size() - 2);
      EXPECT_EQ(TrimRight(inside), words) << text << " bytes, " << blanks << " blanks";
    }
  }
  EXPECT_EQ(TrimRight("        ", " "), "");
  EXPECT_EQ(TrimRight(std::string_view("ab\0\0\0\0\0\0\0\0\0 ", 12), kFieldFill), "ab");
  EXPECT_EQ(TrimRight("--------x--------", "-"), "--------x");
  EXPECT_EQ(Trim("   a b   "), "a b");
}

}  // namespace
}  // namespace store
