// What CD.DBF holds for text typed into the record form and for the same
// text imported: letters the code page lacks in their closest form, "?"
// (import) or nothing (form) for what has none, and text the code page
// holds stored byte for byte.
#include <gtest/gtest.h>

#include <deque>

#include "exchange/csv.h"
#include "exchange/exchange_testing.h"
#include "facilities/cp437.h"
#include "facilities/terminal/key_decoder.h"
#include "records/add.h"
#include "records/flow_testing.h"
#include "ui/action_context_testing.h"

namespace exchange {
namespace {

// The bytes of a string as a terminal would send them, all at once.
class TypedBytes final : public facilities::ByteSource {
 public:
  explicit TypedBytes(std::string_view bytes) : bytes_(bytes.begin(), bytes.end()) {}
  int NextByte(int) override {
    if (bytes_.empty()) return kTimeout;
    const int byte = static_cast<unsigned char>(bytes_.front());
    bytes_.pop_front();
    return byte;
  }

 private:
  std::deque<char> bytes_;
};

// The keys the terminal's decoder makes of typed UTF-8, as CP437 codes.
std::string TypedKeys(std::string_view utf8) {
  TypedBytes bytes(utf8);
  facilities::KeyDecoder decoder;
  std::string keys;
  for (int key = decoder.Decode(bytes, 0); key != facilities::kNoKey; key = decoder.Decode(bytes, 0)) {
    EXPECT_GE(key, 0);
    EXPECT_LT(key, 256);
    keys.push_back(static_cast<char>(key));
  }
  return keys;
}

// TITLE as the record form stores what was typed.
std::string TitleThroughForm(std::string_view utf8) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  records::testing::TypeRecordForm(t.terminal, {"x", "", TypedKeys(utf8), "", "", "", "", "", "", "", ""});
  t.terminal.Type({'N'});
  records::AddRecords(t.ctx);
  EXPECT_EQ(t.catalogue.Count(), 1u);
  return t.catalogue.Count() == 1 ? t.catalogue.Text(1, "TITLE") : "";
}

std::string Padded(std::string text) {
  text.resize(40, ' ');
  return text;
}

using MeantTextTest = testing::ExchangeTest;

TEST_F(MeantTextTest, TypedAndImportedTextIsStoredInItsClosestForm) {
  std::string marks;
  for (int i = 0; i < 10'000; ++i) marks += "\u0301";
  struct Case {
    std::string utf8;
    std::string typed;     // TITLE after the form (upper case)
    std::string imported;  // TITLE after an import of DISCOTEL's shape
    size_t approximated;   // by the import
    size_t replaced;
  };
  const Case cases[] = {
      {"Antonín Dvořák", "ANTON\xA1N DVOR\xA0K", "Anton\xA1n Dvor\xA0k", 1, 0},
      {"Łona", "LONA", "Lona", 1, 0},
      {"Ólafur Arnalds", "OLAFUR ARNALDS", "Olafur Arnalds", 1, 0},
      {"Sigur Rós", "SIGUR R\xA2S", "Sigur R\xA2s", 0, 0},
      {"Ágætis byrjun", "AG\x92TIS BYRJUN", "Ag\x91tis byrjun", 1, 0},
      {"Café del Mar – Volumen Uno…", "CAF\x90 DEL MAR - VOLUMEN UNO...", "Caf\x82 del Mar - Volumen Uno...",
       2, 0},
      {"東京事変", "", "????", 0, 4},
      {"Happy 😀", "HAPPY ", "Happy ?", 0, 1},
      // Text the code page holds, byte for byte as it always was.
      {"Motörhead £5 ½ ß ░▒▓",
       "MOT\x99RHEAD \x9C"
       "5 \xAB \xE1 \xB0\xB1\xB2",
       "Mot\x94rhead \x9C"
       "5 \xAB \xE1 \xB0\xB1\xB2",
       0, 0},
      // Marks with no letter to sit on.
      {"\u0301", "", "", 0, 1},
      // The import composes the first mark with its letter (á), the form
      // has typed the letter before the mark comes.
      {"a" + marks, "A", "\xA0", 1, 0},
      {marks, "", "", 0, 10'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8.substr(0, 40));
    EXPECT_EQ(TitleThroughForm(c.utf8), Padded(c.typed));
    Zap();
    std::string csv = "TITLE\r\n";
    AppendCsvField(csv, c.utf8);
    ImportSummary summary = Import(csv + "\r\n");
    ASSERT_TRUE(summary.ok()) << ErrorText(summary);
    EXPECT_EQ(catalogue_.Text(1, "TITLE"), Padded(c.imported));
    EXPECT_EQ(summary.characters_approximated, c.approximated);
    EXPECT_EQ(summary.characters_replaced, c.replaced);
  }
}

// Every character the code page holds comes back as its own code.
TEST_F(MeantTextTest, EveryCharacterOfTheCodePageIsImportedAsItsOwnCode) {
  std::string codes;
  for (int code = 0x20; code <= 0xFF; ++code) codes.push_back(static_cast<char>(code));
  std::string csv = "ARTIST,TITLE,LABEL,SONG1,SONG2,SONG3\r\n";
  for (size_t at = 0; at < codes.size(); at += 40) {
    if (at != 0) csv += ',';
    AppendCsvField(csv, facilities::Cp437ToUtf8(codes.substr(at, 40)));
  }
  ImportSummary summary = Import(csv + "\r\n");
  ASSERT_TRUE(summary.ok()) << ErrorText(summary);
  EXPECT_EQ(summary.characters_approximated + summary.characters_replaced, 0u);
  std::string stored;
  for (const char* field : {"ARTIST", "TITLE", "LABEL", "SONG1", "SONG2", "SONG3"}) {
    stored += catalogue_.Text(1, field);
  }
  EXPECT_EQ(stored.substr(0, codes.size()), codes);
}

// Broken UTF-8: the form skips it, the import refuses the row and says so.
TEST_F(MeantTextTest, TextThatIsNotUtf8IsSkippedWhenTypedAndARefusedRowWhenImported) {
  for (std::string_view broken : {"A\xFF"
                                  "B",
                                  "A\xC3",
                                  "A\xE2\x82"
                                  "B",
                                  "\xC0\x80", "\xED\xA0\x80!"}) {
    SCOPED_TRACE(broken);
    const std::string typed = TitleThroughForm(broken);
    EXPECT_EQ(typed.find_first_not_of("AB! "), std::string::npos) << typed;
    ImportSummary summary = Import("ARTIST,TITLE\r\nGOOD,ROW\r\nx," + std::string(broken) + "\r\n");
    ASSERT_EQ(summary.error_count, 1u);
    EXPECT_EQ(summary.errors[0].line, 3u);
    EXPECT_EQ(summary.errors[0].reason, "TITLE: the text is not UTF-8");
    EXPECT_EQ(catalogue_.Count(), 0u);
  }
}

}  // namespace
}  // namespace exchange
