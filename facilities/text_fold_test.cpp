#include "facilities/text_fold.h"

#include <gtest/gtest.h>

namespace facilities {
namespace {

// The same word, however it is written on either side.
TEST(TextFoldTest, CaseAndAccentsFoldAway) {
  struct Case {
    std::string_view utf8;
    std::string_view cp437;  // as the table holds it
    std::string_view folded;
  };
  const Case kCases[] = {
      {"bjork", "BJORK", "bjork"},
      {"Björk", "BJ\x99RK", "bjork"},
      {"BJÖRK", "Bj\x94rk", "bjork"},
      {"dvorak", "DVOR\xA0K", "dvorak"},  // ř stored as R
      {"Dvořák", "DVORAK", "dvorak"},
      {"DVOŘÁK", "Dvor\xA0k", "dvorak"},
      {"Dvor\u030Ca\u0301k", "DVOR\xA0K", "dvorak"},  // typed with combining marks
      {"Łona", "LONA", "lona"},
      {"Ágætis", "\xA0G\x92TIS", "agaetis"},
      {"STRASSE",
       "STRA\xE1"
       "E",
       "strasse"},
      {"Ñandú",
       "\xA5"
       "AND\xA3",
       "nandu"},
      {"ÇÉÅÄÜÿ", "\x87\x82\x86\x84\x81Y", "ceaauy"},
      {"ÎÈÌÒÙÂÊÔÛ", "\x8C\x8A\x8D\x95\x97\x83\x88\x93\x96", "ieiouaeou"},
      {"Café – Uno…", "CAF\x90 - UNO...", "cafe - uno..."},
      {"ΣΦ", "\xE5\xED", "\xE5\xED"},
      {"東京", "??", "??"},  // held as "?" in the table
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(FoldUtf8(c.utf8), c.folded);
    EXPECT_EQ(FoldCp437(c.cp437), c.folded);
  }
}

// Each of the 256 codes folds as its own character typed in UTF-8 does, and
// folding is idempotent: a folded text folds to itself.
TEST(TextFoldTest, EveryCodeFoldsAsItsCharacterAndFoldsOnce) {
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::string cp437(1, static_cast<char>(code));
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<uint8_t>(code)));
    const std::string folded = FoldCp437(cp437);
    EXPECT_EQ(FoldUtf8(utf8), folded);
    EXPECT_EQ(FoldCp437(folded), folded);
    for (char f : folded) EXPECT_FALSE(f >= 'A' && f <= 'Z');
  }
}

TEST(TextFoldTest, ControlsAndMalformedQueriesAreWellDefined) {
  // Control codes and the no-break space are blanks on both sides.
  EXPECT_EQ(FoldUtf8("a\tb\x01\x7F\u00A0"
                     "c"),
            "a b   c");
  EXPECT_EQ(FoldCp437(std::string_view("a\0b\xFF", 4)), "a b ");
  // Bytes that are not UTF-8 are "?", as a character with no form, and
  // counted so that a caller can refuse the query.
  Cp437Counts counts;
  EXPECT_EQ(FoldUtf8("bj\xF6rk", &counts), "bj?rk");
  EXPECT_EQ(counts.malformed, 1u);
  FoldedSearch search("bj\xF6rk");
  EXPECT_EQ(search.counts().malformed, 1u);
  EXPECT_FALSE(search.FoundIn("BJ\x99RK"));
}

TEST(TextFoldTest, SearchFindsTheFoldedWordAnywhere) {
  struct Case {
    std::string_view word;
    std::string_view text;
    bool found;
  };
  const Case kCases[] = {
      {"bjork", "BJ\x99RK                                  ", true},
      {"ÖRK", "bj\x94rk", true},
      {"dvorak", "ANTON\xA1N DVOR\xA0K", true},
      {"antonin dvořák", "ANTON\xA1N DVOR\xA0K", true},
      {"ton", "ANTON\xA1N", true},
      {"nin d", "ANTON\xA1N DVOR\xA0K", true},
      {"dvorakk", "DVORAK", false},
      {"strasse",
       "STRA\xE1"
       "E",
       true},
      {"ß", "STRASSE", true},
      {"a.c", "ABC", false},  // plain text, no patterns
      {"a.c", "A.C", true},
      {"", "anything", true},
      {"", "", true},
      {"x", "", false},
      {"ss", "\xE1", true},  // the one code that folds to two letters, alone
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.word << " in " << c.text);
    FoldedSearch search(c.word);
    EXPECT_EQ(search.FoundIn(c.text), c.found);
  }
}

// The search is meant for record after record: one search over many texts
// gives the same answers as a fresh search for each.
TEST(TextFoldTest, OneSearchServesManyTexts) {
  FoldedSearch search("caf\u00E9");
  const std::string_view kTexts[] = {"CAFE DEL MAR", "X", "LE CAF\x90", "", "CAFF", "un caf\x82 noir"};
  const bool kFound[] = {true, false, true, false, false, true};
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(kTexts); ++i) {
      SCOPED_TRACE(kTexts[i]);
      EXPECT_EQ(search.FoundIn(kTexts[i]), kFound[i]);
      EXPECT_EQ(FoldedSearch("café").FoundIn(kTexts[i]), kFound[i]);
    }
  }
}

}  // namespace
}  // namespace facilities
