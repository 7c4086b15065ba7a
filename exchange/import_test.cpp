#include "exchange/import.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "exchange/exchange_testing.h"
#include "facilities/processors.h"

namespace exchange {
namespace {

using testing::ExchangeTest;

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(DISCOTEL_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using ImportTest = ExchangeTest;

TEST_F(ImportTest, ExportZapImportGivesBackTheSameRecordsByteForByte) {
  catalogue_.AddRecord({{"ARTIST", std::string("MOT\x94RHEAD")},
                        {"TITLE", std::string("LIVE, \"LOUD\" & \x81"
                                              "BER")},
                        {"LABEL", std::string("  LEADING BLANKS")},
                        {"TYPE", std::string("HEAVY \xE1 METAL \x01\x0A")},
                        {"CATALOG", 1234567890.0},
                        {"RELEASE", std::string("1980")},
                        {"LENGTH", 8.15},
                        {"NO_OF_TRAK", 2.0},
                        {"DOLBY", std::string("Y")},
                        {"FORMAT", std::string("AAD")},
                        {"PURCHASE", std::string("12/31/99")},
                        {"PRICE", 99.99},
                        {"SONG1", std::string("ACE OF SPADES")},
                        {"MINSEC1", 3.75},
                        {"SONG2", std::string("40 CHARACTERS FILL THIS SONG TITLE FULLY")},
                        {"MINSEC2", 0.0}});
  // As the add form stores them: every catalogue field written.
  catalogue_.AddRecord({{"ARTIST", std::string("ABBA")},
                        {"TITLE", std::string("GOLD")},
                        {"CATALOG", 7.0},
                        {"NO_OF_TRAK", 1.0},
                        {"LENGTH", 2.45},
                        {"PRICE", 0.0},
                        {"SONG1", std::string("WATERLOO")},
                        {"MINSEC1", 2.45}});
  catalogue_.AddRecord({{"ARTIST", std::string("EMPTY RECORD")},
                        {"CATALOG", 8.0},
                        {"NO_OF_TRAK", 0.0},
                        {"LENGTH", 0.0},
                        {"PRICE", 0.0}});
  std::vector<std::string> before = RecordBytes();
  const std::string csv = Export(ExportFormat::kCsv);

  Zap();
  ImportSummary summary = Import(csv);

  EXPECT_TRUE(summary.ok()) << ErrorText(summary);
  EXPECT_EQ(summary.shape, ImportShape::kDiscotel);
  EXPECT_EQ(summary.cds, 3u);
  EXPECT_EQ(summary.values_cut, 0u);
  EXPECT_EQ(summary.characters_replaced, 0u);
  std::vector<std::string> after = RecordBytes();
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(Export(ExportFormat::kCsv), csv);
}

// Catalog numbers follow the highest in the table (120 here), not the last
// record's (7): numbered from the last record's, the rows took numbers that
// CDs already had.
TEST_F(ImportTest, DiscogsCollectionIsMappedFieldByField) {
  catalogue_.AddCd("FIRST", "ONE", {}, 120);
  catalogue_.AddCd("LAST", "IN FILE ORDER", {}, 7);
  ImportSummary summary = Import(ReadSource("tests/data/discogs_collection.csv"));

  ASSERT_TRUE(summary.ok()) << ErrorText(summary);
  EXPECT_EQ(summary.shape, ImportShape::kDiscogs);
  EXPECT_EQ(summary.cds, 20u);
  EXPECT_EQ(summary.first_catalog, 121);
  EXPECT_EQ(summary.last_catalog, 140);
  // Barrington Levy's long title.
  EXPECT_EQ(summary.values_cut, 1u);
  // The l with a stroke and the capital A with an acute accent (CP437 has
  // only the small one) in their closest form; the four characters of a
  // Japanese name have none. (The first two used to be written as "?".)
  EXPECT_EQ(summary.characters_approximated, 2u);
  EXPECT_EQ(summary.characters_replaced, 4u);

  struct Row {
    const char* artist;
    const char* title;
    const char* label;
    const char* release;
    const char* purchase;
  };
  const Row rows[] = {
      {"AU PAIRS", "YOU", "021 RECORDS", "1979", "11/12/20"},
      {"THE NATIONAL", "HIGH VIOLET", "4AD", "2010", "01/03/21"},
      {"NIRVANA", "BLEACH", "SUB POP", "1989", "06/30/19"},
      {"BJ\x99RK", "HOMOGENIC", "ONE LITTLE INDIAN", "1997", "02/01/18"},
      {"SIGUR R\xA2S", "AG\x92TIS BYRJUN", "FAT CAT RECORDS", "1999", "07/07/17"},
      {"MOT\x99RHEAD", "ACE OF SPADES", "BRONZE", "1980", "03/04/16"},
      {"M\x99TLEY CR\x9A"
       "E",
       "DR. FEELGOOD", "ELEKTRA", "1989", "12/31/15"},
      {"MICHAL URBANIAK", "URBANATOR", "HIP BOP ESSENCE", "1994", "01/02/14"},
      {"????", "ASYNC", "MILAN", "2017", "04/28/17"},
      {"BARRINGTON LEVY", "TEACH THE YOUTH: BARRINGTON LEVY & FRIEN", "17 NORTH PARADE", "2005", "05/06/13"},
      {"EMPTY RECORD", "UNTITLED", "", "", "01/01/20"},
      {"UNKNOWN ARTIST", "DEMO TAPE", "NOT ON LABEL", "", "09/10/12"},
      {"ARETHA FRANKLIN", "I NEVER LOVED A MAN THE WAY I LOVE YOU", "ATLANTIC, RHINO RECORDS", "1967",
       "05/01/11"},
      {"AEROSMITH", "TOYS IN THE ATTIC", "COLUMBIA", "1975", ""},
      {"SIMON & GARFUNKEL", "BRIDGE OVER TROUBLED WATER", "COLUMBIA", "1970", "10/10/10"},
      {"MUDHONEY", "SUPERFUZZ BIGMUFF", "SUB POP", "1988", "08/07/09"},
      {"QUEEN", "THE \"BEST\" OF, VOLUME 1", "EMI", "1981", "07/06/08"},
      {"CAF\x90 DEL MAR", "VOLUMEN UNO", "REACT", "1994", "06/05/07"},
      {"APHEX TWIN", "SELECTED AMBIENT WORKS 85-92", "APOLLO", "1992", "05/04/06"},
      {"MOODYMANN", "ANOTHA BLACK SUNDAY", "KDJ", "2000", "04/03/05"},
  };
  ASSERT_EQ(catalogue_.Count(), 22u);
  auto pad = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  for (uint32_t i = 0; i < 20; ++i) {
    const Row& row = rows[i];
    const uint32_t recno = i + 3;
    SCOPED_TRACE(row.artist);
    EXPECT_EQ(catalogue_.Text(recno, "ARTIST"), pad(row.artist, 40));
    EXPECT_EQ(catalogue_.Text(recno, "TITLE"), pad(row.title, 40));
    EXPECT_EQ(catalogue_.Text(recno, "LABEL"), pad(row.label, 40));
    EXPECT_EQ(catalogue_.Text(recno, "RELEASE"), pad(row.release, 4));
    EXPECT_EQ(catalogue_.Text(recno, "PURCHASE"), pad(row.purchase, 8));
    EXPECT_EQ(catalogue_.Number(recno, "CATALOG"), 121 + i);
    EXPECT_EQ(catalogue_.Text(recno, "TYPE"), pad("", 20));
    EXPECT_EQ(catalogue_.Text(recno, "FORMAT"), "   ");
    EXPECT_EQ(catalogue_.Number(recno, "NO_OF_TRAK"), 0);
    EXPECT_EQ(catalogue_.Number(recno, "PRICE"), 0);
    EXPECT_EQ(catalogue_.Text(recno, "SONG1"), pad("", 40));
  }
}

TEST_F(ImportTest, DryRunCountsWhatWouldBeImportedAndAppendsNothing) {
  ImportSummary summary = Import(ReadSource("tests/data/discogs_collection.csv"), /*append=*/false);
  EXPECT_TRUE(summary.ok());
  EXPECT_EQ(summary.cds, 20u);
  EXPECT_EQ(summary.first_catalog, 1);
  EXPECT_EQ(summary.last_catalog, 20);
  EXPECT_EQ(catalogue_.Count(), 0u);
  EXPECT_NE(SummaryText(summary, true).find("would import 20 CDs"), std::string::npos);
  EXPECT_NE(SummaryText(summary, true)
                .find("1 value cut to fit its field; 2 characters that CP437 lacks written in their closest "
                      "form, 4 with none written as \"?\".\n"),
            std::string::npos)
      << SummaryText(summary, true);
}

TEST_F(ImportTest, EveryKindOfBadRowIsReportedWithItsLineAndReason) {
  const std::string own = "ARTIST,TITLE,PRICE,NO_OF_TRAK,MINSEC1,LENGTH\r\nGOOD,ROW,1.00,1,3.45,3.45\r\n";
  const std::string discogs =
      "Catalog#,Artist,Title,Label,Format,Rating,Released,release_id,CollectionFolder,Date Added\n"
      "A 1,Good,Row,Label,CD,,1999,1,Uncategorized,2020-01-02 03:04:05\n";
  struct Case {
    std::string header_and_good_row;
    std::string bad_row;
    std::string reason;
  };
  const Case cases[] = {
      {own, "ONLY,THREE,VALUES", "3 values where the header row has 6 columns"},
      {own, "A,B,1.00,1,3.45,3.45,EXTRA", "7 values where the header row has 6 columns"},
      {own, "A,B,abc,1,3.45,3.45", "PRICE: \"abc\" is not a number"},
      {own, "A,B,1.234,1,3.45,3.45", "PRICE: \"1.234\" has more decimals than the field's 2"},
      {own, "A,B,123.45,1,3.45,3.45", "PRICE: \"123.45\" does not fit the field (5 characters, 2 decimals)"},
      {own, "A,B,1.00,51,3.45,3.45", "NO_OF_TRAK: \"51\" is not a number of songs (0 to 50)"},
      {own, "A,B,1.00,2.5,3.45,3.45", "NO_OF_TRAK: \"2.5\" is not a number of songs"},
      {own, "A,B,1.00,1,3:45,3.45", "MINSEC1: \"3:45\" is not a time in minutes.seconds (such as 3.45)"},
      {own, "A,B,1.00,1,3.456,3.45", "MINSEC1: \"3.456\" is not a time in minutes.seconds"},
      {own, "A,B,1.00,1,3.45,-1.00", "LENGTH: \"-1.00\" is not a time in minutes.seconds"},
      // The record form types neither a price nor a catalog number below 0.
      {own, "A,B,-1.00,1,3.45,3.45", "PRICE: \"-1.00\" is below 0"},
      {"CATALOG,ARTIST\n7,GOOD\n", "-7,BAD", "CATALOG: \"-7\" is below 0"},
      {own, "\xC3\x28,B,1.00,1,3.45,3.45", "ARTIST: the text is not UTF-8"},
      {own, "A,\xE2\x82,1.00,1,3.45,3.45", "TITLE: the text is not UTF-8"},
      {own, "A,B\"C,1.00,1,3.45,3.45", "the CSV is malformed"},
      {own, "A,\"B\"C,1.00,1,3.45,3.45", "the CSV is malformed"},
      {own, "A,\"never closed,1.00", "a quoted field is never closed"},
      {discogs, "A 2,Bad,Year,Label,CD,,nineteen,2,Uncategorized,2020-01-02",
       "Released: \"nineteen\" is not a year"},
      {discogs, "A 2,Bad,Date,Label,CD,,1999,2,Uncategorized,12/11/2020",
       "Date Added: \"12/11/2020\" is not a date (YYYY-MM-DD)"},
      {discogs, "A 2,Bad,Date,Label,CD,,1999,2,Uncategorized,2020-13-01",
       "Date Added: \"2020-13-01\" is not a date"},
      {discogs, "A 2,Too,Many,Label,CD,,1999,2,Uncategorized,2020-01-02,extra",
       "11 values where the header row has 10"},
      // A row that ended before Date Added used to be imported.
      {discogs, "A 2,Bad,Short",
       "3 values where the header row has 10 columns; a row may end early only after Date Added"},
      {discogs, "A 2,Bad,Short,Label,CD,,1999,2,Uncategorized",
       "9 values where the header row has 10 columns; a row may end early only after Date Added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad_row);
    ImportSummary summary = Import(c.header_and_good_row + c.bad_row + "\n", /*append=*/false);
    ASSERT_EQ(summary.error_count, 1u);
    EXPECT_EQ(summary.errors[0].line, 3u);
    EXPECT_NE(summary.errors[0].reason.find(c.reason), std::string::npos) << summary.errors[0].reason;
  }
}

// Real Discogs exports end a row early after Date Added, leaving out the
// condition and notes columns.
TEST_F(ImportTest, ADiscogsRowMayLackOnlyTheColumnsAfterDateAdded) {
  const std::string csv =
      "Catalog#,Artist,Title,Label,Format,Rating,Released,release_id,CollectionFolder,Date Added,"
      "Collection Media Condition,Collection Notes\n"
      "A 1,One,First,Label,CD,,1999,1,Uncategorized,2020-01-02 03:04:05\n"
      "A 2,Two,Second,Label,CD,,2001,2,Uncategorized,2020-01-03,Mint (M)\n"
      "A 3,Three,Third,Label,CD,,2003,3,Uncategorized,2020-01-04,Mint (M),\"notes\"\n";
  ImportSummary summary = Import(csv);
  ASSERT_TRUE(summary.ok()) << ErrorText(summary);
  EXPECT_EQ(summary.cds, 3u);
  EXPECT_EQ(catalogue_.Text(1, "PURCHASE"), "01/02/20");
  EXPECT_EQ(catalogue_.Text(2, "PURCHASE"), "01/03/20");
}

TEST_F(ImportTest, HeaderThatIsNeitherShapeOrAnEmptyFileIsRefused) {
  struct Case {
    std::string csv;
    std::string reason;
  };
  const Case cases[] = {
      {"", "the file is empty"},
      {"ARTIST,TITLE,COLOUR\nA,B,RED\n", "\"COLOUR\" is not a field of the catalogue"},
      {"Artist,Title,Year\nA,B,1999\n", "neither DISCOTEL's own export"},
      {"ARTIST,artist\nA,B\n", "the column ARTIST is named twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    ImportSummary summary = Import(c.csv);
    ASSERT_EQ(summary.error_count, 1u);
    EXPECT_EQ(summary.errors[0].line, 1u);
    EXPECT_NE(summary.errors[0].reason.find(c.reason), std::string::npos) << summary.errors[0].reason;
    EXPECT_EQ(summary.cds, 0u);
  }
  EXPECT_EQ(catalogue_.Count(), 0u);
}

// A quoted value over several lines: the rows after it still name the line
// they begin on.
TEST_F(ImportTest, LineNumbersCountTheLinesInsideQuotedValues) {
  ImportSummary summary = Import("ARTIST,TITLE,PRICE\n\"TWO\nLINES\",A,1.00\n\nB,C,bad\n");
  ASSERT_EQ(summary.error_count, 1u);
  EXPECT_EQ(summary.errors[0].line, 5u);
}

// A file whose lines end in a CR alone reported every bad row at line 1.
// Each of LF, CR LF and a lone CR ends one line, inside quotes too, and a
// blank line of any of them is counted and is no row.
TEST_F(ImportTest, LineNumbersCountEveryKindOfLineEnd) {
  for (std::string end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    const std::string csv = "ARTIST,TITLE,PRICE" + end + "A,B,bad" + end + "\"TWO" + end + "LINES\",C,1.00" +
                            end + end + "D,E,worse" + end + "F,G,1.00";
    ImportSummary summary = Import(csv, /*append=*/false);
    ASSERT_EQ(summary.error_count, 2u);
    EXPECT_EQ(summary.errors[0].line, 2u);
    EXPECT_EQ(summary.errors[1].line, 6u);
    EXPECT_EQ(summary.cds, 2u);
  }
  // Mixed in one file, each still one line.
  ImportSummary summary = Import("ARTIST,PRICE\r\nA,1.00\rB,1.00\nC,bad\r\n", /*append=*/false);
  ASSERT_EQ(summary.error_count, 1u);
  EXPECT_EQ(summary.errors[0].line, 4u);
}

// A header of two million unknown columns gave an error of 22.9 MB, every
// name listed: the first twenty are named, the rest counted.
TEST_F(ImportTest, UnknownColumnsPastTheFirstTwentyAreCounted) {
  struct Case {
    size_t unknown;
    std::string tail;
  };
  const Case cases[] = {
      {1, "\"C1\" is not a field"},
      {20, "\"C19\", \"C20\" are not a field"},
      {21, "\"C20\" and 1 more are not a field"},
      {5000, "\"C20\" and 4980 more are not a field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unknown);
    std::string csv = "ARTIST";
    for (size_t i = 1; i <= c.unknown; ++i) csv += ",C" + std::to_string(i);
    ImportSummary summary = Import(csv + "\n");
    ASSERT_EQ(summary.error_count, 1u);
    const std::string& reason = summary.errors[0].reason;
    EXPECT_NE(reason.find(c.tail), std::string::npos) << reason;
    EXPECT_EQ(reason.find("\"C21\""), std::string::npos) << reason;
    EXPECT_LT(reason.size(), 500u);
  }
}

TEST_F(ImportTest, TheFirstTwentyBadRowsAreListedAndTheRestCounted) {
  std::string csv = "ARTIST,PRICE\n";
  for (int i = 0; i < 25; ++i) csv += "A,bad\n";
  ImportSummary summary = Import(csv);
  EXPECT_EQ(summary.error_count, 25u);
  ASSERT_EQ(summary.errors.size(), kListedErrors);
  EXPECT_EQ(summary.errors.back().line, 21u);
  const std::string text = ErrorText(summary);
  EXPECT_NE(text.find("  line 2: PRICE: \"bad\" is not a number\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  and 5 more bad rows\n"), std::string::npos) << text;
  EXPECT_EQ(catalogue_.Count(), 0u);
}

// A bad row anywhere appends nothing, not even the good rows before it.
TEST_F(ImportTest, NothingIsAppendedWhenARowIsBad) {
  ImportSummary summary = Import("ARTIST,PRICE\nA,1.00\nB,bad\nC,2.00\n");
  EXPECT_FALSE(summary.ok());
  EXPECT_EQ(catalogue_.Count(), 0u);
}

// Read in pieces on several threads, a file gives what one reader gives:
// the same records, counts and bad rows (lines, reasons, the count past
// the first twenty), whether the pieces are read side by side or the file
// falls back to one reader (a CSV fault, a Discogs export).
TEST_F(ImportTest, ReadInPiecesAFileGivesWhatOneReaderGives) {
  std::string good = "ARTIST,TITLE,PRICE,MINSEC1,NO_OF_TRAK\n";
  std::string bad = good;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    std::string row = "\"ART\n" + n + "\",\"T \"\"" + n + "\"\"\"," + n + ".50,3.4" + std::to_string(i % 10) +
                      ",1\r\n" + (i % 7 == 0 ? "\n" : "") + "Łódź " + n + ",\"A, B\",,,\n";
    good += row;
    bad += row + (i % 3 == 0 ? "X,Y,bad,1,1\n" : "") + (i % 5 == 0 ? "X,Y,1,3.999,1\n" : "");
  }
  const std::string cases[] = {
      good,
      bad,
      bad + "Z,\"never closed\n",
      good.substr(0, good.size() / 2) + "A,\"B\"C,1,1,1\n" + good.substr(good.size() / 2),
      ReadSource("tests/data/discogs_collection.csv"),
  };
  for (const std::string& csv : cases) {
    Zap();
    const ImportSummary one = Import(csv, true, 1);
    const std::vector<std::string> records = RecordBytes();
    for (size_t threads : {2, 3, 8, 33}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << csv.substr(0, 60));
      Zap();
      const ImportSummary many = Import(csv, true, threads);
      EXPECT_EQ(many.cds, one.cds);
      EXPECT_EQ(many.values_cut, one.values_cut);
      EXPECT_EQ(many.characters_replaced, one.characters_replaced);
      EXPECT_EQ(many.first_catalog, one.first_catalog);
      EXPECT_EQ(many.error_count, one.error_count);
      EXPECT_EQ(ErrorText(many), ErrorText(one));
      EXPECT_EQ(RecordBytes(), records);
    }
  }
  Zap();
  EXPECT_EQ(Import(good, true, 4).cds, 80u);
  EXPECT_EQ(Import(bad, true, 4).error_count, 22u);
}

// Fed a few bytes at a time and read a block at a time, a file gives what
// it gives read whole: the same counts and bad rows (the lines counted on
// over the blocks, a fault in the CSV stopping the read), and for a good
// file the same records. A bad row stops the appending; the caller drops
// that table.
TEST_F(ImportTest, FedInBlocksAFileGivesWhatItGivesReadWhole) {
  std::string good = "ARTIST,TITLE,PRICE,MINSEC1,NO_OF_TRAK\n";
  std::string bad = good;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    std::string row = "\"ART\n" + n + "\",\"T \"\"" + n + "\"\"\"," + n + ".50,3.4" + std::to_string(i % 10) +
                      ",1\r\n" + (i % 7 == 0 ? "\n" : "") + "Łódź " + n + ",\"A,\r\nB\",,,\r\n";
    good += row;
    bad += row + (i % 3 == 0 ? "X,Y,bad,1,1\n" : "") + (i % 5 == 0 ? "X,Y,1,3.999,1\n" : "");
  }
  const std::string cases[] = {
      good,
      "\xEF\xBB\xBF" + good,
      bad,
      bad + "Z,\"never closed\n",
      good.substr(0, good.size() / 2) + "A,\"B\"C,1,1,1\n" + good.substr(good.size() / 2),
      ReadSource("tests/data/discogs_collection.csv"),
      "ARTIST,NOWHERE\nA,B\n",
      "",
      "\n\n",
  };
  for (const std::string& csv : cases) {
    Zap();
    const ImportSummary whole = Import(csv, true, 1);
    const std::vector<std::string> records = RecordBytes();
    for (size_t threads : {1, 3}) {
      for (size_t feed : {1, 7, 100}) {
        for (bool aside : {false, true}) {
          SCOPED_TRACE(::testing::Message() << threads << " threads, fed " << feed
                                            << (aside ? ", appended aside, " : ", ") << csv.substr(0, 60));
          Zap();
          store::DbfTable table(*fs_, clock_);
          ASSERT_OK(table.Open("CD"));
          // Appended aside, each block's records are there when it says so.
          std::vector<uint64_t> ends;
          std::function<void()> appended;
          if (aside) appended = [&] { ends.push_back(table.RecordsEnd()); };
          CsvImport import(table, true, threads, 256, appended);
          for (size_t at = 0; at < csv.size(); at += feed)
            ASSERT_OK(import.Feed(std::string_view(csv).substr(at, feed)));
          auto fed = import.Finish();
          ASSERT_OK(fed.status());
          if (aside && whole.ok() && whole.cds > 0 && facilities::UsableProcessors() > 1) {
            ASSERT_GT(ends.size(), 1u);
            EXPECT_TRUE(std::is_sorted(ends.begin(), ends.end()));
            EXPECT_EQ(ends.back(), table.RecordsEnd());
          }
          table.CloseAll();
          EXPECT_EQ(fed->shape, whole.shape);
          EXPECT_EQ(fed->cds, whole.cds);
          EXPECT_EQ(fed->values_cut, whole.values_cut);
          EXPECT_EQ(fed->characters_replaced, whole.characters_replaced);
          EXPECT_EQ(fed->first_catalog, whole.first_catalog);
          EXPECT_EQ(fed->last_catalog, whole.last_catalog);
          EXPECT_EQ(fed->error_count, whole.error_count);
          EXPECT_EQ(ErrorText(*fed), ErrorText(whole));
          if (whole.ok()) {
            EXPECT_EQ(RecordBytes(), records);
          }
        }
      }
    }
  }
}

// Ł, ź and € used to be written as "?".
TEST_F(ImportTest, TextTooLongIsCutAndCharactersCp437LacksTakeTheirClosestForm) {
  ImportSummary summary = Import("ARTIST,FORMAT\nŁódź € 東,DDDD\n");
  ASSERT_TRUE(summary.ok()) << ErrorText(summary);
  EXPECT_EQ(summary.values_cut, 1u);
  EXPECT_EQ(summary.characters_approximated, 3u);
  EXPECT_EQ(summary.characters_replaced, 1u);
  EXPECT_EQ(catalogue_.Text(1, "ARTIST").substr(0, 11),
            "L\xA2"
            "dz EUR ? ");
  EXPECT_EQ(catalogue_.Text(1, "FORMAT"), "DDD");
  // An approximation longer than the character can be what overflows.
  summary = Import("FORMAT\nD\xE2\x80\xA6\n");
  EXPECT_EQ(summary.values_cut, 1u);
  EXPECT_EQ(catalogue_.Text(2, "FORMAT"), "D..");
}

}  // namespace
}  // namespace exchange
