/*
 * Checks how an empty CD table is built from the field list in FIELDS.DBF, and where that list is
 * looked for. The fixture's file system in memory stands for the catalogue folder, while further
 * data folders come from a callback that notes each path it opens. Results are read back through a
 * separate table object, from the screen and from the reports collected by the scripted reporter.
 */
#include "app/catalogue.h"

#include <gtest/gtest.h>

#include "facilities/clock_testing.h"
#include "facilities/error_report_testing.h"
#include "facilities/terminal_testing.h"
#include "store/catalogue_structure.h"

namespace app {
namespace {

using facilities::testing::ScriptedErrorReporter;

class CatalogueTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not as listed here, so terminal_ must stay
  // above console_, and clock_, fs_ and reporter_ above table_.
  CatalogueTest()
      : fs_(facilities::NewMemoryFileSystem()), console_(terminal_), table_(*fs_, reporter_, clock_) {}
  // A failed ASSERT leaves only this helper, and the calling test would run on without the file.
  void ShipStructure() {
    ASSERT_TRUE(fs_->WriteAllAtomically("FIELDS.DBF", store::StructureTableBytes().value()).ok());
  }

  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> fs_;
  facilities::testing::ScriptedTerminal terminal_;
  toolkit::Console console_;
  ScriptedErrorReporter reporter_;
  store::Table table_;
};

TEST_F(CatalogueTest, CreateDbShowsBoxSevenAndMakesAnEmptyTableOfTheCatalogueFields) {
  ShipStructure();
  CreateCatalogue(console_, table_, {});
  // Both column bounds are inclusive: 25 to 45 gives the 21 characters compared, padding included.
  EXPECT_EQ(console_.screen().RowText(12, 25, 45), " Building Database   ") << console_.screen().Dump();
  EXPECT_EQ(console_.screen().RowText(13, 25, 39), "     One Moment");
  EXPECT_EQ(console_.screen().RowText(0), std::string(80, ' '));  // cleared first
  // A second table object opens CD by name, so the checks see what was stored in fs_ and not the
  // state of table_.
  store::DbfTable cd(*fs_, clock_);
  ASSERT_TRUE(cd.Open("CD").ok());
  EXPECT_EQ(cd.fields().size(), 112u);
  EXPECT_EQ(cd.RecCount(), 0u);
  EXPECT_TRUE(cd.Eof());
  EXPECT_EQ(std::get<double>(cd.Get("CATALOG").value()), 0);  // the first CD is proposed number 1
  EXPECT_TRUE(reporter_.reports().empty());
}

// Data folders in memory: each opened afresh, FIELDS.DBF only in the
// folder named `ships`; every folder opened is noted.
DataFolders MemoryDataFolders(std::vector<std::string> paths, std::string ships,
                              std::vector<std::string>& opened) {
  return {
      std::move(paths), [ships, &opened](const std::string& path) {
        // `opened` is captured by reference and has to outlive the returned folders.
        opened.push_back(path);
        auto folder = facilities::NewMemoryFileSystem();
        if (path == ships) {
          // EXPECT rather than ASSERT, since ASSERT's bare return would not compile in a lambda
          // that returns a folder.
          EXPECT_TRUE(folder->WriteAllAtomically("FIELDS.DBF", store::StructureTableBytes().value()).ok());
        }
        return folder;
      }};
}

TEST_F(CatalogueTest, CreateDbTakesTheStructureFromTheFirstDataFolderThatHasIt) {
  std::vector<std::string> opened;
  CreateCatalogue(
      console_, table_,
      MemoryDataFolders({"/opt/bin", "/usr/share/discotel", "/late"}, "/usr/share/discotel", opened));
  // The search stops at its first hit, so /late is not opened.
  EXPECT_EQ(opened, (std::vector<std::string>{"/opt/bin", "/usr/share/discotel"}));
  store::DbfTable cd(*fs_, clock_);
  ASSERT_TRUE(cd.Open("CD").ok());
  EXPECT_EQ(cd.fields().size(), 112u);
  // The structure is read where it lies, not copied into the catalogue folder.
  EXPECT_FALSE(fs_->Exists("FIELDS.DBF"));
  EXPECT_TRUE(reporter_.reports().empty());
}

TEST_F(CatalogueTest, StructureSearchPrefersTheCatalogueFolderAndNamesEveryPlaceLooked) {
  std::vector<std::string> opened;
  StructureTableSearch nowhere(*fs_, MemoryDataFolders({"/a", "/b"}, "", opened));
  EXPECT_EQ(nowhere.found(), nullptr);
  EXPECT_EQ(nowhere.status().kind(), facilities::Status::Kind::kNotFound);
  EXPECT_EQ(nowhere.status().message(), "FIELDS.DBF is missing (looked in the catalogue folder, /a, /b)");

  // Both searches note into the same list, so the first one's paths must go before the last check.
  opened.clear();
  ASSERT_TRUE(fs_->WriteAllAtomically("fields.dbf", store::StructureTableBytes().value()).ok());
  StructureTableSearch here(*fs_, MemoryDataFolders({"/a"}, "/a", opened));
  EXPECT_EQ(here.found(), fs_.get());
  EXPECT_TRUE(here.status().ok());
  // /a would have offered the table too, but is not even opened.
  EXPECT_TRUE(opened.empty());
}

TEST_F(CatalogueTest, CreateDbWithoutAStructureTableReportsAndCreatesNothing) {
  EXPECT_THROW(CreateCatalogue(console_, table_, {}), facilities::ProgramQuit);
  ASSERT_EQ(reporter_.reports().size(), 1u);
  EXPECT_EQ(reporter_.reports()[0].text, "FIELDS.DBF: No such file or directory");
  EXPECT_TRUE(reporter_.reports()[0].can_retry);
  EXPECT_FALSE(fs_->Exists("CD.DBF"));
}

}  // namespace
}  // namespace app
