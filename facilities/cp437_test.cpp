#include "facilities/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

namespace facilities {
namespace {

TEST(Cp437Test, EveryCodeHasItsOwnCharacterAndMapsBack) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_TRUE(seen.insert(ch).second) << "shared by two codes";
    EXPECT_EQ(UnicodeToCp437(ch), code);
  }
  // Code 0 shows as a blank; a typed blank is 32.
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
}

TEST(Cp437Test, KnownCharacters) {
  struct Case {
    uint8_t code;
    char32_t ch;
  };
  constexpr Case kCases[] = {
      {0xDA, U'┌'}, {0xC4, U'─'}, {0xBF, U'┐'}, {0xB3, U'│'}, {0xD9, U'┘'}, {0xC0, U'└'},
      {0xC9, U'╔'}, {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'}, {0xBC, U'╝'}, {0xC8, U'╚'},
      {0xC5, U'┼'}, {0xCE, U'╬'}, {0xB0, U'░'}, {0xDB, U'█'}, {0xDF, U'▀'}, {0x01, U'☺'},
      {0x1F, U'▼'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x81, U'ü'}, {0x9C, U'£'}, {0x9E, U'₧'},
      {0xA8, U'¿'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF8, U'°'}, {0xFD, U'²'}, {0xFE, U'■'},
      {0xFF, U'\u00A0'}, {'A', U'A'}, {'~', U'~'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Cp437ToUnicode(c.code), c.ch);
  }
}

// The terminal lays the screen out one cell per character: a glyph two
// columns wide (or none) would shift the rest of its row.
TEST(Cp437Test, UpperCaseTakesTheCapitalsCp437Has) {
  EXPECT_EQ(Cp437UpperCase("bj\x94rk \x87\x81\x82\x84\x86\x91\xA4 az09"), "BJ\x99RK \x80\x9A\x90\x8E\x8F\x92\xA5 AZ09");
  // No capital in CP437: kept. Capitals, symbols and box drawings unchanged.
  EXPECT_EQ(Cp437UpperCase("\x83\x85\x88\xA0\x99\xC4\xE1"), "\x83\x85\x88\xA0\x99\xC4\xE1");
}

TEST(Cp437Test, EveryGlyphTakesOneColumn) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(code)))), 1);
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437Test, Utf8EncodesAndDecodesEveryLength) {
  struct Case {
    char32_t ch;
    std::string_view utf8;
  };
  constexpr Case kCases[] = {
      {U'A', "A"}, {U'é', "\xC3\xA9"}, {U'─', "\xE2\x94\x80"}, {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {U'\u07FF', "\xDF\xBF"}, {U'\uFFFF', "\xEF\xBF\xBF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    AppendUtf8(out, c.ch);
    EXPECT_EQ(out, c.utf8);
    EXPECT_EQ(DecodeUtf8(c.utf8), c.ch);
  }
}

TEST(Cp437Test, MalformedUtf8IsRejected) {
  constexpr std::string_view kBad[] = {
      "",                  // nothing
      "\xC0\x80",          // overlong NUL
      "\xE0\x80\xAF",      // overlong slash
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xC3",              // cut short
      "\xC3\x28",          // second byte not a continuation
      "\x80",              // continuation as lead
      "\xC3\xA9\xA9",      // one byte too many
  };
  for (std::string_view bad : kBad) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_EQ(DecodeUtf8(bad), std::nullopt);
  }
}

TEST(Cp437Test, TextConvertsBothWaysDroppingWhatCp437Lacks) {
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4\xBF M\x81ller"), "┌─┐ Müller");
  // The en dash, the CJK character and the stray bytes have no CP437 code.
  EXPECT_EQ(Utf8ToCp437("Caf\xC3\xA9 \xE2\x80\x93 \xE4\xB8\xAD\xFF\xC3!"), "Caf\x82  !");
  EXPECT_EQ(Utf8ToCp437("β μ Ω"), "\xE1 \xE6 \xEA");
}

}  // namespace
}  // namespace facilities
