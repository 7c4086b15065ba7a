#include "app/catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "facilities/clock_testing.h"
#include "facilities/error_report_testing.h"
#include "store/catalogue_structure.h"
#include "store/index_file.h"

namespace app {
namespace {

using facilities::testing::ScriptedErrorReporter;

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : fs_(facilities::NewMemoryFileSystem()), console_(terminal_), table_(*fs_, reporter_, clock_) {}
  void ShipStructure() { ASSERT_TRUE(fs_->WriteAllAtomically("FIELDS.DBF", store::StructureTableBytes().value()).ok()); }

  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> fs_;
  facilities::MemoryTerminal terminal_;
  facilities::Console console_;
  ScriptedErrorReporter reporter_;
  store::Table table_;
};

TEST_F(CatalogueTest, CreateDbShowsBoxSevenAndMakesAnEmptyTableOfTheCatalogueFields) {
  ShipStructure();
  CREATE_DB(console_, table_, {});
  EXPECT_EQ(console_.screen().RowText(12, 25, 45), " Building Database   ") << console_.screen().Dump();
  EXPECT_EQ(console_.screen().RowText(13, 25, 39), "     One Moment");
  EXPECT_EQ(console_.screen().RowText(0), std::string(80, ' '));  // cleared first
  store::DbfTable cd(*fs_, clock_);
  ASSERT_TRUE(cd.Open("CD").ok());
  EXPECT_EQ(cd.fields().size(), 112u);
  EXPECT_EQ(cd.RecCount(), 0u);
  EXPECT_TRUE(cd.Eof());
  EXPECT_EQ(std::get<double>(cd.Get("CATALOG").value()), 0);  // the first CD is proposed number 1
  EXPECT_TRUE(reporter_.reports().empty());
}

TEST_F(CatalogueTest, CreateDbTakesTheStructureFromTheProgramsFolder) {
  const std::string dir = ::testing::TempDir() + "/catalogue_fields";
  std::filesystem::create_directories(dir);
  auto bytes = store::StructureTableBytes().value();
  std::ofstream(dir + "/FIELDS.DBF", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  CREATE_DB(console_, table_, {dir + "/nowhere", dir});
  EXPECT_TRUE(fs_->Exists("CD.DBF"));
  EXPECT_FALSE(fs_->Exists("FIELDS.DBF"));
  std::filesystem::remove_all(dir);
}

TEST_F(CatalogueTest, CreateDbWithoutAStructureTableReportsAndCreatesNothing) {
  EXPECT_THROW(CREATE_DB(console_, table_, {}), facilities::ProgramQuit);
  ASSERT_EQ(reporter_.reports().size(), 1u);
  EXPECT_EQ(reporter_.reports()[0].text, "FIELDS.DBF: No such file or directory");
  EXPECT_TRUE(reporter_.reports()[0].can_retry);
  EXPECT_FALSE(fs_->Exists("CD.DBF"));
}

TEST_F(CatalogueTest, IndexBuildsTheEightFilesUnderBoxThree) {
  ShipStructure();
  CREATE_DB(console_, table_, {});
  table_.Open("CD");
  for (const char* artist : {"ABCD", "ABC", "ABC"}) {
    table_.AppendBlank();
    table_.Replace("ARTIST", std::string(artist));
    table_.Replace("TITLE", std::string(artist[3] == 'D' ? "A" : "Z"));
  }
  EXPECT_TRUE(INDEX(console_, table_));
  EXPECT_FALSE(table_.is_open());
  EXPECT_EQ(console_.screen().RowText(12, 25, 45), " Building Index Files");
  EXPECT_EQ(console_.colours().enhanced, 0x0E);  // GR+/N
  for (const store::IndexSpec& index_spec : store::CatalogueIndexes()) {
    SCOPED_TRACE(index_spec.name);
    auto index = store::ReadIndexFile(*fs_, index_spec.name + ".NTX", 3);
    ASSERT_TRUE(index.ok()) << index.status().ToString();
    EXPECT_EQ(index->expression, index_spec.expression);
    EXPECT_EQ(index->order.size(), 3u);
  }
  EXPECT_EQ(store::ReadIndexFile(*fs_, "CD_ART.NTX", 3)->order, (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_TRUE(reporter_.reports().empty());
}

}  // namespace
}  // namespace app
