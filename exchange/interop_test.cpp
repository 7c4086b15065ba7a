// Exports read by independent readers: the table by python3-dbfread, the
// CSV and the JSON by python3's own csv and json modules, compared field
// by field (tests/interop/exchange_oracle.py). Table text avoids codes
// 1-31 and 127: the export writes them as the glyphs the screen shows
// (a heart for 3), where Python's cp437 codec reads control characters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "exchange/export.h"
#include "facilities/clock_testing.h"
#include "facilities/status_testing.h"
#include "store/catalogue_testing.h"

namespace exchange {
namespace {

// The fixed path is tried first, so another python3 earlier on PATH is taken only where /usr/bin
// has none; an empty result means there is none at all.
std::string Python() {
  if (std::filesystem::exists("/usr/bin/python3")) return "/usr/bin/python3";
  return std::system("command -v python3 >/dev/null 2>&1") == 0 ? "python3" : "";
}

// The script reads CD.DBF by itself and gets the two exports beside it, so a mistake in how
// DbfTable reads a record shows as a difference instead of being repeated on both sides.
TEST(ExchangeInteropTest, CsvAndJsonExportsAgreeFieldByFieldWithAnIndependentTableReader) {
  if (Python().empty() || std::system((Python() + " -c 'import dbfread' 2>/dev/null").c_str()) != 0) {
    const char* missing = "python3 with python3-dbfread is missing: the independent table reader cannot run";
#ifdef DISCOTEL_REQUIRE_TEST_TOOLS
    // With DISCOTEL_REQUIRE_TEST_TOOLS defined a missing reader fails the test, so a build that
    // counts on this check cannot pass by skipping it.
    FAIL() << missing;
#else
    GTEST_SKIP() << missing;
#endif
  }
  // Of this process alone: other builds may run the same test at once.
  const std::string dir = ::testing::TempDir() + "/exchange_interop_" + std::to_string(::getpid());
  // A process id may come round again, so what an earlier run left under the same name goes first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto fs = facilities::NewPosixFileSystem(dir);
  store::testing::TestCatalogue catalogue(*fs);
  catalogue.Create();
  // The comma and the quotes in TITLE and SONG2 make the CSV quote and double them and the JSON
  // escape them. SONG3 is filled although NO_OF_TRAK is 2, so the record holds a song beyond its
  // count.
  catalogue.AddRecord({{"ARTIST", std::string("MOT\x94RHEAD")},
                       {"TITLE", std::string("ACE, \"OF\" SPADES")},
                       {"LABEL", std::string("BRONZE")},
                       {"TYPE", std::string("HEAVY \xE1 METAL")},
                       {"CATALOG", 1234567890.0},
                       {"RELEASE", std::string("1980")},
                       {"LENGTH", 8.15},
                       {"NO_OF_TRAK", 2.0},
                       {"DOLBY", std::string("N")},
                       {"FORMAT", std::string("AAD")},
                       {"PURCHASE", std::string("12/31/99")},
                       {"PRICE", 99.99},
                       {"SONG1", std::string("ACE OF SPADES")},
                       {"MINSEC1", 3.75},
                       {"SONG2", std::string("LOVE ME LIKE A \"REPTILE\", TWICE")},
                       {"MINSEC2", 4.4},
                       {"SONG3", std::string("LEFT FROM AN EARLIER COUNT")},
                       {"MINSEC3", 1.0}});
  // Only some fields are given here, and the song's title ends in box-drawing codes, which lie
  // outside ASCII.
  catalogue.AddRecord({{"ARTIST", std::string("ABBA")},
                       {"TITLE", std::string("GOLD")},
                       {"CATALOG", 7.0},
                       {"NO_OF_TRAK", 1.0},
                       {"LENGTH", 2.45},
                       {"PRICE", 0.0},
                       {"SONG1", std::string("WATERLOO \xC9\xCD\xBB")},
                       {"MINSEC1", 2.45}});
  // The blanks before the artist are part of the value, and a count of 0 gives a CD with no songs.
  catalogue.AddRecord({{"ARTIST", std::string("  ABBA")},
                       {"TITLE", std::string("CAF\x82")},
                       {"CATALOG", 8.0},
                       {"NO_OF_TRAK", 0.0},
                       {"LENGTH", 0.0},
                       {"PRICE", 5.5}});
  // The widest record: fifty songs, each with 99.99, a number the field holds though it is no time
  // in minutes and seconds.
  std::vector<store::testing::FieldValue> full = {{"ARTIST", std::string("FIFTY SONGS")},
                                                  {"NO_OF_TRAK", 50.0}};
  for (int slot = 1; slot <= 50; ++slot) {
    full.push_back({"SONG" + std::to_string(slot), std::string("SONG NUMBER ") + std::to_string(slot)});
    full.push_back({"MINSEC" + std::to_string(slot), 99.99});
  }
  catalogue.AddRecord(full);

  facilities::testing::FixedClock clock;
  store::DbfTable table(*fs, clock);
  ASSERT_OK(table.Open("CD"));
  for (ExportFormat format : {ExportFormat::kCsv, ExportFormat::kJson}) {
    std::string text;
    ASSERT_OK(ExportCatalogue(table, *store::FindReportOrder("artist"), format, text));
    // Binary mode keeps the line ends as exported. The stream is a temporary, closed at the end of
    // this statement, so the file is complete before the script opens it.
    std::ofstream(dir + (format == ExportFormat::kCsv ? "/cds.csv" : "/cds.json"), std::ios::binary) << text;
  }
  // Standard error is joined to the output, so a Python traceback appears in the failure message,
  // and a mere warning also breaks the comparison with "ok".
  const std::string line = Python() + " " + DISCOTEL_SOURCE_DIR + "/tests/interop/exchange_oracle.py " + dir +
                           "/CD.DBF " + dir + "/cds.csv " + dir + "/cds.json 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The pipe has been read to its end by now; pclose waits for the script and gives 0 only for a
  // normal exit with code 0.
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "ok\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace exchange
