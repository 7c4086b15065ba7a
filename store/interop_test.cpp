// Tables written here read by an independent reader (python3-dbfread), and
// a table written by an independent writer (python3-dbf) read and changed
// here, then read back by the independent reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "facilities/clock_testing.h"
#include "store/catalogue_structure.h"
#include "store/catalogue_testing.h"
#include "store/dbf_table.h"

namespace store {
namespace {

const std::string kOracle = std::string(DISCOTEL_SOURCE_DIR) + "/tests/interop/dbf_oracle.py";

// Debian's python3 (where python3-dbfread and python3-dbf are installed)
// before any other on the PATH.
std::string Python() {
  if (std::filesystem::exists("/usr/bin/python3")) return "/usr/bin/python3";
  // An empty result means no Python was found; SetUp checks for it before building a command.
  return std::system("command -v python3 >/dev/null 2>&1") == 0 ? "python3" : "";
}

// Runs the oracle; its standard output, or a failure of the test.
std::string RunOracle(const std::string& command, const std::string& path) {
  // Error output is merged in so that a Python traceback appears in the failure message. It also
  // means that a mere warning would become part of the text the tests compare.
  std::string line = Python() + " " + kOracle + " " + command + " " + path + " 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  // ASSERT_NE cannot be used in a function that returns a value, so the null case is handled by
  // hand below.
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Closing waits for the script and gives its exit status. A failing script fails the test here,
  // even where the caller ignores the returned text.
  EXPECT_EQ(::pclose(pipe), 0) << line << "\n" << out;
  return out;
}

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The import is tried as well, since an interpreter without the two modules is of no use.
    if (Python().empty() || std::system((Python() + " -c 'import dbfread, dbf' 2>/dev/null").c_str()) != 0) {
      const char* missing =
          "python3 with python3-dbfread and python3-dbf is missing: the independent DBF reader cannot run";
#ifdef DISCOTEL_REQUIRE_TEST_TOOLS
      // FAIL and GTEST_SKIP both return from SetUp, so the test body does not run and dir_ stays
      // empty.
      FAIL() << missing;
#else
      GTEST_SKIP() << missing;
#endif
    }
    // The process id keeps two test runs at once (a Release and a
    // sanitizer build, say) out of each other's folder.
    dir_ = ::testing::TempDir() + "/dbf_interop_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Process ids are reused, so a folder left by an interrupted run may carry the same name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Rooted at dir_, so the table opened here as CD is the file the oracle gets as a full path.
    fs_ = facilities::NewPosixFileSystem(dir_);
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, when there is no folder to remove.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> fs_;
};

TEST_F(InteropTest, CatalogueWrittenHereIsReadFieldByFieldByAnIndependentReader) {
  // Serves both as the input of the record and as the source of the expected text, so the two
  // cannot drift apart. Fields not listed are expected blank.
  const std::map<std::string, facilities::Value> first = {
      {"ARTIST", std::string("ABBA")},
      {"TITLE", std::string("CAF\x82 SONGS")},  // CP437 e acute
      {"CATALOG", 1234567890.0},
      {"LENGTH", 5032.30},
      {"NO_OF_TRAK", 50.0},
      {"PRICE", 9.99},
      {"PURCHASE", std::string("12/31/99")},
      {"SONG50", std::string("LAST")},
      {"MINSEC50", 99.99},
      {"DOLBY", std::string("Y")},
  };
  testing::TestCatalogue catalogue(*fs_);
  catalogue.Create();
  catalogue.AddRecord(std::vector<testing::FieldValue>(first.begin(), first.end()));
  // Exists only to be deleted: the dump should count it in "deleted 1" and print no record line
  // for it.
  catalogue.AddRecord({{"ARTIST", std::string("GONE")}});
  DbfTable table(*fs_, clock_);
  ASSERT_TRUE(table.Open("CD").ok());
  ASSERT_TRUE(table.Goto(2).ok());
  ASSERT_TRUE(table.MarkDeleted().ok());
  table.CloseAll();

  std::string expected;
  for (const FieldSpec& f : CatalogueFields()) {
    expected += "field " + f.name + " " + f.type + " " + std::to_string(f.width) + " " +
                std::to_string(f.decimals) + "\n";
  }
  expected += "record ";
  // Goes by the order of the table's fields, not the alphabetical order of the map.
  for (const FieldSpec& f : CatalogueFields()) {
    // The reader reports a blank number as None, but blank text as an empty string.
    std::string text = f.type == 'N' ? "None" : "";
    if (auto it = first.find(f.name); it != first.end()) {
      if (f.type == 'N') {
        // Formatting pads on the left up to 20 characters; the padding is then cut, as the reader
        // prints bare numbers.
        text = FormatNumber(std::get<double>(it->second), 20, f.decimals).value();
        text.erase(0, text.find_first_not_of(' '));
      } else {
        text = std::get<std::string>(it->second);
      }
    }
    if (f.name == "TITLE") text = "CAF\xC3\xA9 SONGS";  // the reader decodes CP437 into UTF-8
    expected += (&f == &CatalogueFields().front() ? "" : "|") + f.name + "=" + text;
  }
  expected += "\ndeleted 1\n";
  EXPECT_EQ(RunOracle("dump", dir_ + "/CD.DBF"), expected);
}

TEST_F(InteropTest, TableOfAnIndependentWriterWithFieldsInAnotherOrderIsReadAndUpdatedHere) {
  // The file name is in lower case while the table is opened as CD, so finding it must not depend
  // on case. The dump at the end reads the same lower-case file, which shows the changes went
  // there.
  RunOracle("write", dir_ + "/cd.dbf");
  DbfTable table(*fs_, clock_);
  ASSERT_TRUE(table.Open("CD").ok());
  ASSERT_EQ(table.RecCount(), 3u);
  // The first field differs from the catalogue's, so the reads and writes below succeed only if
  // fields are found by name.
  EXPECT_EQ(table.fields().front().name, "MINSEC1");
  ASSERT_TRUE(table.Goto(2).ok());
  // Text comes back padded to the full field width: 7 letters and 33 spaces make 40.
  EXPECT_EQ(std::get<std::string>(table.Get("ARTIST").value()), "BEATLES" + std::string(33, ' '));
  EXPECT_EQ(std::get<double>(table.Get("MINSEC1").value()), 4.05);
  EXPECT_EQ(std::get<double>(table.Get("CATALOG").value()), 2);
  ASSERT_TRUE(table.Replace("ARTIST", std::string("THE BEATLES")).ok());
  ASSERT_TRUE(table.Replace("CATALOG", 20.0).ok());
  // Moves to the new record 4, so the two replacements after it fill that record and not record 2.
  ASSERT_TRUE(table.AppendBlank().ok());
  ASSERT_TRUE(table.Replace("ARTIST", std::string("DOORS")).ok());
  ASSERT_TRUE(table.Replace("LENGTH", 61.05).ok());
  // Record 3 drops out of the dump once deleted, leaving records 1, 2 and 4 in the expected text.
  ASSERT_TRUE(table.Goto(3).ok());
  ASSERT_TRUE(table.MarkDeleted().ok());
  table.CloseAll();

  std::string out = RunOracle("dump", dir_ + "/cd.dbf");
  // Skips the field lines before the first record. The fields keep the writer's order, and those
  // never set in record 4 read as None or empty.
  EXPECT_EQ(
      out.substr(out.find("record")),
      "record MINSEC1=3.45|SONG1=INTRO|CATALOG=1|TITLE=FIRST ALBUM|ARTIST=ABBA|LENGTH=3.45|NO_OF_TRAK=1\n"
      "record MINSEC1=4.05|SONG1=SONG|CATALOG=20|TITLE=SECOND|ARTIST=THE BEATLES|LENGTH=4.05|NO_OF_TRAK=1\n"
      "record MINSEC1=None|SONG1=|CATALOG=None|TITLE=|ARTIST=DOORS|LENGTH=61.05|NO_OF_TRAK=None\n"
      "deleted 1\n");
}

}  // namespace
}  // namespace store
