/*
 * Checks what the catalogue gives back in bulk: record orders, CSV and JSON exports, and the
 * summed figures. Each test fills the in-memory table of ExchangeTest through catalogue_, then
 * opens CD on the same file system, directly or through Export, and compares the result with
 * values worked out by hand. CSV is read back with ReadCsv and JSON with nlohmann::json, so most
 * checks look at parsed values, and a few at the raw text where quoting or layout matters.
 */
#include "exchange/export.h"

#include <map>
#include <nlohmann/json.hpp>

#include "exchange/csv.h"
#include "exchange/exchange_testing.h"
#include "exchange/stats.h"

namespace exchange {
namespace {

using ExportTest = testing::ExchangeTest;

// Four CDs that every order puts differently; titles Z, Y, X, A name them.
void AddOrderFixture(store::testing::TestCatalogue& catalogue) {
  struct Cd {
    const char* artist;
    const char* title;
    const char* type;
    double catalog;
    const char* release;
    double songs;
    const char* purchase;
    double price;
    const char* format;
    const char* label;
  };
  // The order of this list gives the record numbers, 1 to 4, that the expected orders refer to.
  // Equal values are there on purpose, such as artist A, type ROCK and price 9.5, each held by two
  // records.
  const Cd cds[] = {
      {"B", "Z", "ROCK", 10, "1999", 10, "12/01/90", 9.5, "DDD", "X"},
      {"A", "Y", "JAZZ", 9, "1980", 9, "01/05/99", 15, "AAD", "X"},
      {"C", "X", "BLUES", 100, "1975", 10, "06/01/80", 2, "DDD", "W"},
      {"A", "A", "ROCK", 9, "2001", 2, "01/05/99", 9.5, "ADD", "Y"},
  };
  for (const Cd& cd : cds) {
    catalogue.AddRecord({{"ARTIST", std::string(cd.artist)},
                         {"TITLE", std::string(cd.title)},
                         {"TYPE", std::string(cd.type)},
                         {"CATALOG", cd.catalog},
                         {"RELEASE", std::string(cd.release)},
                         {"NO_OF_TRAK", cd.songs},
                         {"PURCHASE", std::string(cd.purchase)},
                         {"PRICE", cd.price},
                         {"FORMAT", std::string(cd.format)},
                         {"LABEL", std::string(cd.label)}});
  }
}

TEST_F(ExportTest, EachReportOrderListsTheRecordsByItsKeyWithTiesInRecordOrder) {
  AddOrderFixture(catalogue_);
  struct Case {
    const char* order;
    std::vector<uint32_t> records;
  };
  // Equal types, prices and formats stay in record order. Under artist, though, 4 comes before 2
  // with A in both, as their titles A and Y would put them, and under label 2 comes before 1 with
  // X in both, as their artists A and B would. Catalog numbers 9, 10 and 100 would sort
  // differently as left-aligned text.
  const Case cases[] = {
      {"artist", {4, 2, 1, 3}},
      {"Title", {4, 3, 2, 1}},
      {"type", {3, 2, 1, 4}},
      {"catalog", {2, 4, 1, 3}},
      {"release", {3, 2, 1, 4}},
      // 2 and 9 songs before 10: the count as right-aligned text.
      {"Number of Songs", {4, 2, 1, 3}},
      // Text from its first character: the month decides before the year.
      {"purchase", {2, 4, 3, 1}},
      {"price", {3, 1, 4, 2}},
      {"format", {2, 4, 1, 3}},
      {"CD LABEL", {3, 2, 1, 4}},
      // The table's own order, which no report offers.
      {"record", {1, 2, 3, 4}},
  };
  store::DbfTable table(*fs_, clock_);
  ASSERT_OK(table.Open("CD"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    const store::ReportOrder* order = store::FindReportOrder(c.order);
    ASSERT_NE(order, nullptr);
    auto records = store::RecordsInOrder(table, *order);
    ASSERT_OK(records.status());
    EXPECT_EQ(*records, c.records);
  }
  // An unknown name gives null, not some default order.
  EXPECT_EQ(store::FindReportOrder("colour"), nullptr);
}

TEST_F(ExportTest, CsvHasAHeaderOfAllFieldsAndFillsOnlyTheCdsSongs) {
  // Byte 0x94 is ö in the DOS code pages 437 and 850, and the export must turn it into UTF-8. The
  // escape ends before the R, which is no hex digit.
  catalogue_.AddRecord({{"ARTIST", std::string("MOT\x94RHEAD")},
                        {"TITLE", std::string("ACE, \"OF\" SPADES")},
                        {"CATALOG", 12.0},
                        {"NO_OF_TRAK", 2.0},
                        {"PRICE", 9.5},
                        {"SONG1", std::string("ONE")},
                        {"MINSEC1", 3.45},
                        {"SONG2", std::string("TWO")},
                        {"MINSEC2", 4.0},
                        // Left over from a higher song count: not exported.
                        {"SONG3", std::string("OLD")},
                        {"MINSEC3", 1.0}});
  catalogue_.AddCd("DELETED", "CD", {}, 1);
  {
    // This table is gone at the closing brace, before Export opens CD through one of its own.
    store::DbfTable table(*fs_, clock_);
    ASSERT_OK(table.Open("CD"));
    ASSERT_OK(table.Goto(2));
    ASSERT_OK(table.MarkDeleted());
  }
  const std::string csv = Export(ExportFormat::kCsv);

  std::vector<std::vector<std::string>> rows;
  ASSERT_OK(ReadCsv(csv, [&](const CsvRow& row) {
    rows.emplace_back(row.fields.begin(), row.fields.end());
    return true;
  }));
  // The header and the first CD; the record marked deleted gives no row.
  ASSERT_EQ(rows.size(), 2u);
  // Twelve fields of the CD and two for each of 50 songs, so SONG1 is at 12 and MINSEC50 at 111.
  // The CD's row is as long, though it has two songs.
  ASSERT_EQ(rows[0].size(), 112u);
  ASSERT_EQ(rows[1].size(), 112u);
  std::map<std::string, std::string> cd;
  for (size_t i = 0; i < 112; ++i) cd[rows[0][i]] = rows[1][i];
  EXPECT_EQ(rows[0][0], "ARTIST");
  EXPECT_EQ(rows[0][12], "SONG1");
  EXPECT_EQ(rows[0][111], "MINSEC50");
  EXPECT_EQ(cd["ARTIST"], "MOTöRHEAD");
  EXPECT_EQ(cd["TITLE"], "ACE, \"OF\" SPADES");
  EXPECT_EQ(cd["CATALOG"], "12");
  EXPECT_EQ(cd["PRICE"], "9.50");
  EXPECT_EQ(cd["TYPE"], "");
  EXPECT_EQ(cd["SONG2"], "TWO");
  EXPECT_EQ(cd["MINSEC2"], "4.00");
  EXPECT_EQ(cd["SONG3"], "");
  EXPECT_EQ(cd["MINSEC3"], "");
  // Looks at the raw text, since the parsed title cannot show how it was quoted. The two commas
  // after it enclose the empty LABEL.
  EXPECT_NE(csv.find(",\"ACE, \"\"OF\"\" SPADES\",,"), std::string::npos);
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

// A song of 1:30 used to be written as 1.3.
TEST_F(ExportTest, JsonGivesEachTimeAsMinutesAndSecondsWithTheSecondsBeside) {
  struct Case {
    double minsec;
    const char* time;
    int seconds;
  };
  // The digits after the point are seconds, not a fraction of a minute: 99.99 is 99 * 60 + 99 =
  // 6039 seconds, which reads 100:39.
  const Case cases[] = {{1.30, "1:30", 90},
                        {3.05, "3:05", 185},
                        {0, "0:00", 0},
                        {0.45, "0:45", 45},
                        // Digits of 60 and above count as seconds, as the song-time total counts them.
                        {3.75, "4:15", 255},
                        {99.99, "100:39", 6039},
                        {74.25, "74:25", 4465}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Each case needs the table empty, so that its record is the one CD in the list.
    Zap();
    catalogue_.AddRecord({{"ARTIST", std::string("A")},
                          {"NO_OF_TRAK", 2.0},
                          {"LENGTH", c.minsec},
                          {"SONG1", std::string("ONE")},
                          {"MINSEC1", c.minsec},
                          {"SONG2", std::string("TWO")}});
    // Parsed keeping the keys' order: time before seconds.
    auto cds = nlohmann::ordered_json::parse(Export(ExportFormat::kJson));
    ASSERT_EQ(cds.size(), 1u);
    // Comparing the dumped text makes the order of the keys count as well as their values.
    EXPECT_EQ(cds[0]["LENGTH"].dump(),
              nlohmann::ordered_json({{"time", c.time}, {"seconds", c.seconds}}).dump());
    EXPECT_EQ(cds[0]["songs"][0].dump(),
              nlohmann::ordered_json({{"title", "ONE"}, {"time", c.time}, {"seconds", c.seconds}}).dump());
    // The second song was given no time, and still gets both keys, at zero.
    EXPECT_EQ(cds[0]["songs"][1]["time"], "0:00");
    EXPECT_EQ(cds[0]["songs"][1]["seconds"], 0);
  }
}

TEST_F(ExportTest, AnEmptyCatalogueExportsTheHeaderOrAnEmptyList) {
  const std::string csv = Export(ExportFormat::kCsv);
  EXPECT_EQ(csv.substr(0, 20), "ARTIST,TITLE,LABEL,T");
  // One line feed, the one that ends the header row.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1);
  EXPECT_EQ(Export(ExportFormat::kJson), "[]\n");
}

using StatsTest = testing::ExchangeTest;

TEST_F(StatsTest, FiguresAddUpSongTimesPricesAndGroupByTypeAndDecade) {
  // 3.45 is 225 seconds and 4.30 is 270.
  catalogue_.AddRecord({{"TYPE", std::string("ROCK")},
                        {"RELEASE", std::string("1994")},
                        {"NO_OF_TRAK", 2.0},
                        {"MINSEC1", 3.45},
                        {"MINSEC2", 4.30},
                        {"PRICE", 12.99}});
  // 3.75 counts 255 seconds; 99 minutes a song makes hours.
  catalogue_.AddRecord({{"TYPE", std::string("ROCK")},
                        {"RELEASE", std::string("1999")},
                        {"NO_OF_TRAK", 2.0},
                        {"MINSEC1", 3.75},
                        {"MINSEC2", 99.00},
                        {"PRICE", 0.01}});
  // With a song count of 0 the 9.00 left in MINSEC1 must not be added, while the price still is. A
  // RELEASE of "94" has no century, so the CD falls under "(unknown)" and not under the 1990s.
  catalogue_.AddRecord({{"TYPE", std::string("JAZZ")},
                        {"RELEASE", std::string("94")},
                        {"NO_OF_TRAK", 0.0},
                        {"MINSEC1", 9.00},
                        {"PRICE", 5.0}});
  // No TYPE and no PRICE: the CD is grouped as "(none)" and adds nothing to the money.
  catalogue_.AddRecord({{"RELEASE", std::string("1970")}, {"NO_OF_TRAK", 1.0}, {"MINSEC1", 0.29}});

  store::DbfTable table(*fs_, clock_);
  ASSERT_OK(table.Open("CD"));
  auto figures = CountCatalogue(table);
  ASSERT_OK(figures.status());
  EXPECT_EQ(figures->total.cds, 4u);
  EXPECT_EQ(figures->total.songs, 5u);
  // Adds up to 6719, the number of seconds the texts below are made from.
  EXPECT_EQ(figures->total.seconds, 225 + 270 + 255 + 5940 + 29);
  // Money is compared in whole cents, so no rounding of a sum of doubles comes into it.
  EXPECT_EQ(figures->total.cents, 1299 + 1 + 500);
  ASSERT_EQ(figures->by_type.size(), 3u);
  EXPECT_EQ(figures->by_type[0].name, "JAZZ");
  EXPECT_EQ(figures->by_type[1].name, "ROCK");
  EXPECT_EQ(figures->by_type[1].figures.cds, 2u);
  EXPECT_EQ(figures->by_type[1].figures.seconds, 225 + 270 + 255 + 5940);
  // The group without a name comes last, although "(" sorts before the letters in ASCII; the
  // decades below do the same with "(unknown)".
  EXPECT_EQ(figures->by_type[2].name, "(none)");
  ASSERT_EQ(figures->by_decade.size(), 3u);
  EXPECT_EQ(figures->by_decade[0].name, "1970s");
  EXPECT_EQ(figures->by_decade[1].name, "1990s");
  EXPECT_EQ(figures->by_decade[1].figures.cds, 2u);
  EXPECT_EQ(figures->by_decade[2].name, "(unknown)");

  // 6719 seconds: 1 h 51 min 59 s, to the nearest minute.
  EXPECT_EQ(PlayingTimeText(6719), "1 h 52 min");
  // Less than half a minute rounds down to nothing.
  EXPECT_EQ(PlayingTimeText(29), "0 h 00 min");
  const std::string text = FiguresText(*figures);
  EXPECT_NE(text.find("CDs                    4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Playing time  1 h 52 min\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Money spent       $18.00\n"), std::string::npos) << text;
  // ROCK has 6690 seconds, exactly 111 and a half minutes, which rounds up to 1 h 52 min; its
  // $13.00 is 12.99 and 0.01. The 29 seconds of the last row show as zero minutes.
  EXPECT_NE(text.find("Type of music  CDs  Songs  Playing time  Money spent\n"
                      "JAZZ             1      0    0 h 00 min        $5.00\n"
                      "ROCK             2      4    1 h 52 min       $13.00\n"
                      "(none)           1      1    0 h 00 min        $0.00\n"),
            std::string::npos)
      << text;
  const std::string json = FiguresJson(*figures);
  // In JSON the money is a number in dollars, without the sign the text puts before it.
  EXPECT_NE(json.find("\"money_spent\": 18.0"), std::string::npos) << json;
  EXPECT_NE(json.find("\"decade\": \"1990s\""), std::string::npos) << json;
}

}  // namespace
}  // namespace exchange
