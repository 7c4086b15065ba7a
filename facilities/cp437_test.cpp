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
      {0xDA, U'┌'}, {0xC4, U'─'}, {0xBF, U'┐'},      {0xB3, U'│'}, {0xD9, U'┘'}, {0xC0, U'└'}, {0xC9, U'╔'},
      {0xCD, U'═'}, {0xBB, U'╗'}, {0xBA, U'║'},      {0xBC, U'╝'}, {0xC8, U'╚'}, {0xC5, U'┼'}, {0xCE, U'╬'},
      {0xB0, U'░'}, {0xDB, U'█'}, {0xDF, U'▀'},      {0x01, U'☺'}, {0x1F, U'▼'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
      {0x81, U'ü'}, {0x9C, U'£'}, {0x9E, U'₧'},      {0xA8, U'¿'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF8, U'°'},
      {0xFD, U'²'}, {0xFE, U'■'}, {0xFF, U'\u00A0'}, {'A', U'A'},  {'~', U'~'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Cp437ToUnicode(c.code), c.ch);
  }
}

// The terminal lays the screen out one cell per character: a glyph two
// columns wide (or none) would shift the rest of its row.
TEST(Cp437Test, UpperCaseTakesTheCapitalsCp437Has) {
  EXPECT_EQ(Cp437UpperCase("bj\x94rk \x87\x81\x82\x84\x86\x91\xA4 az09"),
            "BJ\x99RK \x80\x9A\x90\x8E\x8F\x92\xA5 AZ09");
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
      {U'A', "A"},
      {U'é', "\xC3\xA9"},
      {U'─', "\xE2\x94\x80"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {U'\u07FF', "\xDF\xBF"},
      {U'\uFFFF', "\xEF\xBF\xBF"},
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

// Text CP437 holds is stored as before: every code's character, on its own
// and all together, is its own code with nothing counted.
TEST(Cp437Test, ClosestFormOfWhatCp437HasIsItsOwnCode) {
  std::string all;
  std::string codes;
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(code)));
    Cp437Text stored = Utf8ToClosestCp437(utf8);
    EXPECT_EQ(stored.text, std::string(1, static_cast<char>(code)));
    EXPECT_EQ(stored.counts.approximated + stored.counts.unstorable, 0u);
    EXPECT_EQ(ClosestCp437Form(Cp437ToUnicode(static_cast<uint8_t>(code))).fit, Cp437Fit::kExact);
    all += utf8;
    codes.push_back(static_cast<char>(code));
  }
  EXPECT_EQ(Utf8ToClosestCp437(all).text, codes);
  EXPECT_EQ(Utf8ToCp437(all), codes);
  // ASCII, control codes included, is itself.
  for (int code = 0; code < 0x80; ++code) {
    const std::string ascii(1, static_cast<char>(code));
    EXPECT_EQ(Utf8ToClosestCp437(ascii).text, ascii);
  }
}

TEST(Cp437Test, ClosestFormsOfCharactersCp437Lacks) {
  struct Case {
    char32_t ch;
    std::string_view codes;
    Cp437Fit fit = Cp437Fit::kApproximated;
  };
  const Case kCases[] = {
      // Letters, their marks dropped down to a letter CP437 has.
      {U'ř', "r"},
      {U'Ř', "R"},
      {U'Ó', "O"},
      {U'Á', "A"},
      {U'ź', "z"},
      {U'ő', "o"},
      {U'ș', "s"},
      {U'ǘ', "\x81"},
      {U'ǻ', "\x86"},
      {U'ấ', "\x83"},
      {U'Ṍ', "O"},
      {U'ŷ', "y"},
      {U'Ÿ', "Y"},
      // Letters with a stroke or bar, named after the letter.
      {U'Ł', "L"},
      {U'ł', "l"},
      {U'ø', "o"},
      {U'Ø', "O"},
      {U'đ', "d"},
      {U'Đ', "D"},
      {U'ħ', "h"},
      // Written as two letters.
      {U'œ', "oe"},
      {U'Œ', "OE"},
      {U'ﬁ', "fi"},
      {U'ﬂ', "fl"},
      {U'Þ', "TH"},
      {U'ẞ', "SS"},
      {U'Ǆ', "DZ"},
      {U'ı', "i"},
      {U'ð', "d"},
      // Greek with tonos, where CP437 has the letter.
      {U'ά', "\xE0"},
      {U'έ', "\xEE"},
      {U'Ώ', "\xEA"},
      // Punctuation and signs.
      {U'–', "-"},
      {U'—', "-"},
      {U'‐', "-"},
      {U'−', "-"},
      {U'…', "..."},
      {U'“', "\""},
      {U'”', "\""},
      {U'„', "\""},
      {U'‘', "'"},
      {U'’', "'"},
      {U'‚', "'"},
      {U'‹', "<"},
      {U'›', ">"},
      {U'×', "x"},
      {U'©', "(C)"},
      {U'®', "(R)"},
      {U'™', "TM"},
      {U'€', "EUR"},
      {U'¾', "3/4"},
      {U'¹', "1"},
      {U'³', "3"},
      {U'\u2003', " "},
      {U'\u202F', " "},
      {U'Ａ', "A"},
      {U'№', "No"},
      // Kept: CP437 has them.
      {U'ß', "\xE1", Cp437Fit::kExact},
      {U'æ', "\x91", Cp437Fit::kExact},
      {U'Æ', "\x92", Cp437Fit::kExact},
      {U'\u00A0', "\xFF", Cp437Fit::kExact},
      {U'é', "\x82", Cp437Fit::kExact},
      // Nothing: marks and invisible characters.
      {U'\u0301', "", Cp437Fit::kDropped},
      {U'\u200B', "", Cp437Fit::kDropped},
      {U'\u00AD', "", Cp437Fit::kDropped},
      {U'\uFE0F', "", Cp437Fit::kDropped},
      // No form.
      {U'東', "", Cp437Fit::kNone},
      {U'\U0001F600', "", Cp437Fit::kNone},
      {U'Ж', "", Cp437Fit::kNone},
      {U'¤', "", Cp437Fit::kNone},
      {U'Ψ', "", Cp437Fit::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.ch));
    Cp437Form form = ClosestCp437Form(c.ch);
    EXPECT_EQ(form.fit, c.fit);
    EXPECT_EQ(form.codes, c.codes);
  }
}

TEST(Cp437Test, TextIsStoredInItsClosestFormAndCounted) {
  struct Case {
    std::string_view utf8;
    std::string_view stored;
    size_t approximated;
    size_t unstorable;
    size_t malformed = 0;
  };
  const Case kCases[] = {
      {"Antonín Dvořák", "Anton\xA1n Dvor\xA0k", 1, 0},
      {"Łona", "Lona", 1, 0},
      {"Ólafur Arnalds", "Olafur Arnalds", 1, 0},
      {"Sigur Rós", "Sigur R\xA2s", 0, 0},
      {"Ágætis byrjun", "Ag\x91tis byrjun", 1, 0},
      {"Café del Mar – Volumen Uno…", "Caf\x82 del Mar - Volumen Uno...", 2, 0},
      {"東京事変", "????", 0, 4},
      {"Björk 👍🏽", "Bj\x94rk ??", 0, 2},
      // A letter followed by its marks is composed as one character.
      {"e\u0301", "\x82", 0, 0},
      {"Dvor\u030Ca\u0301k", "Dvor\xA0k", 1, 0},
      {"u\u0308\u0301", "\x81", 1, 0},  // ü, then an acute it cannot take
      {"O\u0301lafur", "Olafur", 1, 0},
      {"x\u0301\u0302", "x", 1, 0},  // no composition: the marks dropped
      {"\u0301", "", 0, 1},          // a mark with no letter
      {"\u0301\u0301abc", "abc", 0, 2},
      {"a\u200Db", "ab", 1, 0},
      {"👨\u200D👩", "??", 0, 2},
      // Bytes that are not UTF-8, each stretch one "?".
      {"A\xFF"
       "B",
       "A?B", 0, 1, 1},
      {"A\xC3", "A?", 0, 1, 1},
      {"A\xE2\x82"
       "B",
       "A?B", 0, 1, 1},
      {"\xC0\x80", "??", 0, 2, 2},
      {"\xED\xA0\x80!", "?!", 0, 1, 1},
      {"e\xCC", "e?", 0, 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    Cp437Text stored = Utf8ToClosestCp437(c.utf8);
    EXPECT_EQ(stored.text, c.stored);
    EXPECT_EQ(stored.counts.approximated, c.approximated);
    EXPECT_EQ(stored.counts.unstorable, c.unstorable);
    EXPECT_EQ(stored.counts.malformed, c.malformed);
  }
}

TEST(Cp437Test, TenThousandCombiningMarksAreDroppedInOnePass) {
  std::string marks;
  for (int i = 0; i < 10'000; ++i) marks += "\u0301";
  Cp437Text after_letter = Utf8ToClosestCp437("e" + marks + "z");
  EXPECT_EQ(after_letter.text, "\x82z");  // é, and then 9,999 acutes that do not compose
  EXPECT_EQ(after_letter.counts.approximated, 1u);
  Cp437Text alone = Utf8ToClosestCp437(marks);
  EXPECT_EQ(alone.text, "");
  EXPECT_EQ(alone.counts.unstorable, 10'000u);
}

}  // namespace
}  // namespace facilities
