// Pictures: what each template character shows and accepts.
#include "toolkit/picture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace toolkit::picture {

using facilities::Value;
namespace {

// Text and template are matched by position, so a literal uses up the character beneath it.
// "121593" through "99/99/99" shows 1 and 2, loses its third character to the slash, shows 5 and
// 9, loses the 3, and pads the rest to give "12/59/  ". Among the numbers, -0.001 rounds to zero
// and loses its sign, and a NaN shows as zero instead of as text.
TEST(Picture, FormatsValuesThroughTemplates) {
  struct Case {
    Value value;
    const char* tmpl;
    const char* shown;
  };
  const Case cases[] = {
      {std::string(8, ' '), "99/99/99", "  /  /  "},
      {std::string("121593"), "99/99/99", "12/59/  "},  // literals cover their positions
      {std::string("ab"), "!XXXX", "Ab   "},            // padded to the template's width
      {std::string("abcdef"), "XXX", "abc"},            // cut to it
      {std::string("y"), "Y", "Y"},
      {std::string("hello"), "", "hello"},
      {std::string("ab"), "X-Q?", "a-Q?"},  // unknown template letters are literals
      {3.45, "99.99", " 3.45"},
      {12.0, "99", "12"},
      {7.0, "99.99", " 7.00"},
      {0.0, "99", " 0"},
      {3.456, "99.99", " 3.46"},
      {123.0, "99.99", "**.**"},  // does not fit
      {-5.5, "999.9", " -5.5"},
      {-0.001, "9.99", "0.00"},
      {1234567890.0, "9999999999", "1234567890"},
      {74.25, "", "74.25"},
      {12.0, "", "12"},
      {0.45, ".99", ".45"},
      {std::nan(""), "99", " 0"},
      {true, "Y", "Y"},
      {false, "Y", "N"},
      {true, "", "T"},
      {false, "XX", "F "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template \"" << c.tmpl << "\" shows \"" << c.shown << "\"");
    EXPECT_EQ(Format(c.value, c.tmpl), c.shown);
  }
}

// The numeric flag changes what one template character takes: X stores "#" in a text entry but
// refuses "a" in a number's. Literals refuse input in both kinds of entry, even when the typed
// character equals the literal, as Z typed on Z shows.
TEST(Picture, EachTemplateCharacterAcceptsItsOwnCharacters) {
  struct Case {
    char tmpl;
    char typed;
    bool numeric;
    std::optional<char> stored;
  };
  const Case cases[] = {
      {'9', '5', false, '5'},          {'9', 'a', false, std::nullopt}, {'9', ' ', false, std::nullopt},
      {'A', 'q', false, 'q'},          {'A', '1', false, std::nullopt}, {'X', '#', false, '#'},
      {'!', 'q', false, 'Q'},          {'!', '1', false, '1'},          {'Y', 'y', false, 'Y'},
      {'Y', 'N', false, 'N'},          {'Y', 'x', false, std::nullopt}, {'/', '1', false, std::nullopt},
      {'Z', 'Z', false, std::nullopt}, {'9', '-', true, '-'},           {'9', 'x', true, std::nullopt},
      {'X', '7', true, '7'},           {'X', 'a', true, std::nullopt},  {'.', '1', true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tmpl << " typed " << c.typed << (c.numeric ? " (number)" : ""));
    EXPECT_EQ(Accept(c.tmpl, c.typed, c.numeric), c.stored);
  }
}

// Blanks are dropped before the digits are read, not taken as the end of the number, so "1 2" is
// 12 and "3 .  " reads as 3 with no decimals.
TEST(Picture, ParsesTypedNumbers) {
  struct Case {
    const char* text;
    double number;
  };
  const Case cases[] = {{" 3.45", 3.45}, {"3 .  ", 3.0},   {"12", 12.0},  {"  .  ", 0.0},
                        {"", 0.0},       {"-12.5", -12.5}, {"1 2", 12.0}, {"      1234", 1234.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.number);
  }
}

}  // namespace
}  // namespace toolkit::picture
