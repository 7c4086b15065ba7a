// The spreadsheet export read back by independent readers: python3-openpyxl
// against the table as python3-dbfread reads it, cell by cell
// (tests/interop/xlsx_oracle.py), and LibreOffice, where it is installed,
// turning it into UTF-8 CSV without any import dialog.
#include "exchange/xlsx_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "facilities/clock_testing.h"
#include "facilities/status_testing.h"
#include "store/catalogue_testing.h"

namespace exchange {
namespace {

// The output of a shell command line, and whether it ended with status 0.
std::pair<bool, std::string> RunShell(const std::string& line) {
  FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {false, "popen failed"};
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return {::pclose(pipe) == 0, out};
}

class XlsxExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Of this process alone: other builds may run the same test at once.
    dir_ = ::testing::TempDir() + "/xlsx_export_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    fs_ = facilities::NewPosixFileSystem(dir_);
    store::testing::TestCatalogue catalogue(*fs_);
    catalogue.Create();
    // Songs of 4:15 (3.75 counts 255 seconds), 4:40 and 1:05 make 10:00.
    catalogue.AddRecord({{"ARTIST", std::string("SIGUR R\xA2S")},
                         {"TITLE", std::string("\x92GAETIS BYRJUN")},
                         {"LABEL", std::string("FAT CAT")},
                         {"TYPE", std::string("POST-ROCK")},
                         {"CATALOG", 1203.0},
                         {"RELEASE", std::string("1999")},
                         {"LENGTH", 10.0},
                         {"NO_OF_TRAK", 3.0},
                         {"DOLBY", std::string("N")},
                         {"FORMAT", std::string("DDD")},
                         {"PURCHASE", std::string("02/29/00")},
                         {"PRICE", 12.5},
                         {"SONG1", std::string("SV\x8E"
                                               "FN-G\x8E"
                                               "NGUR")},
                         {"MINSEC1", 3.75},
                         {"SONG2", std::string("VI\x84RAR VEL TIL LOFTARAS")},
                         {"MINSEC2", 4.40},
                         {"SONG3", std::string("OLSEN OLSEN")},
                         {"MINSEC3", 1.05},
                         // Left from a higher song count: not exported.
                         {"SONG4", std::string("OLD")},
                         {"MINSEC4", 2.0}});
    // A date that is none (1999 was no leap year), a release that is no
    // year, a total past an hour.
    catalogue.AddRecord({{"ARTIST", std::string("MOT\x94RHEAD")},
                         {"TITLE", std::string("ACE OF SPADES")},
                         {"CATALOG", 7.0},
                         {"RELEASE", std::string("A2b3")},
                         {"LENGTH", 99.99},
                         {"NO_OF_TRAK", 1.0},
                         {"PURCHASE", std::string("02/29/99")},
                         {"PRICE", 9.99},
                         {"SONG1", std::string("ACE OF SPADES")},
                         {"MINSEC1", 99.99}});
    catalogue.AddRecord(
        {{"ARTIST", std::string("EMPTY RECORD")}, {"CATALOG", 8.0}, {"PURCHASE", std::string("1/2/03")}});
    catalogue.AddCd("DELETED", "CD", {}, 9);
    store::DbfTable table(*fs_, clock_);
    ASSERT_OK(table.Open("CD"));
    ASSERT_OK(table.Goto(4));
    ASSERT_OK(table.MarkDeleted());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Export() {
    store::DbfTable table(*fs_, clock_);
    EXPECT_OK(table.Open("CD"));
    const std::string path = dir_ + "/cds.xlsx";
    EXPECT_OK(ExportCatalogueXlsx(table, store::RecordOrder(), path));
    return path;
  }

  std::string dir_;
  std::unique_ptr<facilities::FileSystem> fs_;
  facilities::testing::FixedClock clock_;
};

void MissingTool(const char* missing) {
#ifdef DISCOTEL_REQUIRE_TEST_TOOLS
  FAIL() << missing;
#else
  GTEST_SKIP() << missing;
#endif
}

TEST_F(XlsxExportTest, AnIndependentReaderFindsEveryCellOfItsKindAndTheDurationsAddingUp) {
  // /usr/bin/python3 first: a python3 of another installation lacks Debian's modules.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (!RunShell(python + " -c 'import dbfread, openpyxl'").first) {
    return MissingTool(
        "python3 with python3-dbfread and python3-openpyxl is missing: the independent reader cannot run");
  }
  const std::string path = Export();
  auto [ok, out] = RunShell(python + " " + DISCOTEL_SOURCE_DIR + "/tests/interop/xlsx_oracle.py " + dir_ +
                            "/CD.DBF " + path);
  EXPECT_TRUE(ok) << out;
  EXPECT_EQ(out, "ok\n");
  // What the fixture was made to show, asked of the reader directly.
  auto [read, cells] = RunShell(
      python + " -c \"import openpyxl; s = openpyxl.load_workbook('" + path +
      "').active; print(s['A2'].value, s['B2'].value, s['M2'].value, s.freeze_panes, "
      "s['G2'].value == s['N2'].value + s['P2'].value + s['R2'].value, s['G3'].value, "
      "s['K2'].value.date(), repr(s['K3'].value), s['F3'].value, s['F2'].value, s['L2'].number_format)\"");
  ASSERT_TRUE(read) << cells;
  EXPECT_EQ(
      cells,
      "SIGUR RóS ÆGAETIS BYRJUN SVÄFN-GÄNGUR A2 True 1:40:39 2000-02-29 '02/29/99' A2b3 1999 $#,##0.00\n");
}

TEST_F(XlsxExportTest, LibreOfficeOpensItWithEveryAccentRight) {
  std::string office;
  for (const char* name : {"libreoffice", "soffice"}) {
    if (office.empty() && RunShell(std::string("command -v ") + name + " >/dev/null").first) office = name;
  }
  if (office.empty()) GTEST_SKIP() << "LibreOffice is not installed (too large for the test packages)";
  const std::string path = Export();
  // A profile of its own, so that neither a running LibreOffice nor the user's settings take part.
  auto [ok, out] =
      RunShell("cd " + dir_ + " && timeout 120 " + office + " -env:UserInstallation=file://" + dir_ +
               "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir " +
               dir_ + "/csv " + path);
  ASSERT_TRUE(ok) << out;
  std::ifstream in(dir_ + "/csv/cds.csv", std::ios::binary);
  ASSERT_TRUE(in) << out;
  std::stringstream csv;
  csv << in.rdbuf();
  EXPECT_EQ(csv.str().substr(0, 36), "ARTIST,TITLE,LABEL,TYPE,CATALOG,RELE");
  EXPECT_NE(csv.str().find("SIGUR RóS,ÆGAETIS BYRJUN,FAT CAT,POST-ROCK,1203,1999,10:00,3,N,DDD,02/29/00,"),
            std::string::npos)
      << csv.str();
  EXPECT_NE(csv.str().find("SVÄFN-GÄNGUR,4:15,VIäRAR VEL TIL LOFTARAS,4:40,OLSEN OLSEN,1:05,,"),
            std::string::npos);
  EXPECT_NE(csv.str().find("MOTöRHEAD,ACE OF SPADES,,,7,A2b3,100:39,1,,,02/29/99,"), std::string::npos);
}

TEST_F(XlsxExportTest, APathThatCannotBeWrittenIsAnErrorWithItsReason) {
  store::DbfTable table(*fs_, clock_);
  ASSERT_OK(table.Open("CD"));
  facilities::Status s = ExportCatalogueXlsx(table, store::RecordOrder(), dir_ + "/no such folder/cds.xlsx");
  EXPECT_EQ(s.kind(), facilities::Status::Kind::kIoError);
  EXPECT_NE(s.message().find("creating output xlsx file"), std::string::npos) << s.message();
}

}  // namespace
}  // namespace exchange
