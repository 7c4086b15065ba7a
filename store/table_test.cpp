/*
 * Checks how Table turns failures of the store into error reports, and what each answer does to
 * the call in progress. A scripted reporter supplies the answers in order and keeps the reports,
 * so a test can check both the value a call gives and whether it reported anything. The tests
 * cover Retry, Default and Quit, and the cached field references, which must read as the lookups
 * by name do.
 */
#include "store/table.h"

#include <gtest/gtest.h>

#include "facilities/clock_testing.h"
#include "facilities/error_report_testing.h"
#include "store/failing_file_system_testing.h"

namespace store {
namespace {

using facilities::ErrorChoice;
using facilities::ProgramQuit;
using facilities::testing::ScriptedErrorReporter;

const FieldSpec kFields[] = {{"ARTIST", 'C', 5, 0}, {"CATALOG", 'N', 4, 0}};

// Gives each test its own memory file system holding an empty CD table. `failing_` wraps the same
// files, so fs_ must stay declared before it: members are built in that order.
class TableTest : public ::testing::Test {
 protected:
  TableTest() : fs_(facilities::NewMemoryFileSystem()), failing_(*fs_) {
    DbfTable setup(*fs_, clock_);
    EXPECT_TRUE(setup.Create("CD", kFields).ok());
  }
  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> fs_;
  testing::FailingFileSystem failing_;
};

TEST_F(TableTest, RetryRunsTheOperationAgain) {
  ScriptedErrorReporter reporter({ErrorChoice::kRetry});
  Table table(failing_, reporter, clock_);
  table.Open("CD");
  failing_.FailAt(1);  // the first write meets a full disk
  table.AppendBlank();
  ASSERT_EQ(reporter.reports().size(), 1u);
  EXPECT_NE(reporter.reports()[0].text.find("No space left on device"), std::string::npos);
  EXPECT_TRUE(reporter.reports()[0].can_retry);
  // An append has no Default, as there is no new record to go on with.
  EXPECT_FALSE(reporter.reports()[0].can_default);
  // One record, not two: the failed first attempt left none behind.
  EXPECT_EQ(table.RecCount(), 1u);
}

TEST_F(TableTest, DefaultGivesBlanksForAFieldTheTableLacks) {
  // One answer for each report expected: the read of SONG51, the replace of SONG51 and the replace
  // of CATALOG. Reading ARTIST uses none.
  ScriptedErrorReporter reporter({ErrorChoice::kDefault, ErrorChoice::kDefault, ErrorChoice::kDefault});
  Table table(*fs_, reporter, clock_);
  table.Open("CD");
  table.AppendBlank();
  EXPECT_EQ(table.GetNumber("SONG51"), 0);
  table.Replace("SONG51", std::string("X"));
  EXPECT_EQ(table.GetText("ARTIST"), "     ");
  // 12345 needs five places and CATALOG has four, so the field stays blank and reads as 0.
  table.Replace("CATALOG", 12345.0);  // does not fit: skipped
  EXPECT_EQ(table.GetNumber("CATALOG"), 0);
  ASSERT_EQ(reporter.reports().size(), 3u);
  EXPECT_EQ(reporter.reports()[0].text, "CD.DBF has no field SONG51");
  EXPECT_FALSE(reporter.reports()[0].can_retry);
  EXPECT_TRUE(reporter.reports()[0].can_default);
}

TEST_F(TableTest, FieldReferencesReadAsGetTextAndGetNumberDo) {
  ScriptedErrorReporter reporter({ErrorChoice::kDefault, ErrorChoice::kDefault});
  Table table(*fs_, reporter, clock_);
  table.Open("CD");
  table.AppendRecord(std::vector<std::pair<std::string, facilities::Value>>{{"ARTIST", std::string("ABBA")},
                                                                            {"CATALOG", 42.0}});
  // The lower-case name must find ARTIST too; `wrong` names a text field that is read as a number
  // below.
  Table::FieldRef artist("artist"), catalog("CATALOG"), missing("SONG51"), wrong("ARTIST");
  EXPECT_EQ(table.Text(artist), "ABBA ");
  EXPECT_EQ(table.Number(catalog), 42);
  // A field the table lacks, or of the other type: the same report and
  // default as GetText and GetNumber give.
  EXPECT_EQ(table.Text(missing), "");
  EXPECT_EQ(table.Number(wrong), 0);
  ASSERT_EQ(reporter.reports().size(), 2u);
  EXPECT_EQ(reporter.reports()[0].text, "CD.DBF has no field SONG51");
  EXPECT_EQ(reporter.reports()[1].text, "field ARTIST holds text, not a number");
  table.Skip(1);
  // Reading here is no failure: the blanks and the 0 come without a report, and the count is still
  // two at the end of the test.
  EXPECT_EQ(table.Text(artist), "     ");  // the end position
  EXPECT_EQ(table.Number(catalog), 0);

  // Opened anew on a table whose fields lie elsewhere, the references
  // find them again.
  const FieldSpec other[] = {{"CATALOG", 'N', 3, 0}, {"TITLE", 'C', 2, 0}, {"ARTIST", 'C', 3, 0}};
  ASSERT_TRUE(table.raw().Create("OTHER", other).ok());
  table.Open("OTHER");
  table.AppendRecord(std::vector<std::pair<std::string, facilities::Value>>{{"ARTIST", std::string("XYZ")},
                                                                            {"CATALOG", 7.0}});
  // ARTIST was the first field of CD and is the third here, 3 wide instead of 5. A field number
  // kept from CD would read CATALOG.
  EXPECT_EQ(table.Text(artist), "XYZ");
  EXPECT_EQ(table.Number(catalog), 7);
  EXPECT_EQ(reporter.reports().size(), 2u);
}

TEST_F(TableTest, QuitEndsWithTheTextAndTheChainOfActiveRoutines) {
  // No answers are scripted, and the report of the failed open ends in Quit.
  ScriptedErrorReporter reporter;
  Table table(*fs_, reporter, clock_);
  facilities::ActiveRoutine outer("RunMainMenu");
  try {
    facilities::ActiveRoutine inner("ReindexCatalogue");
    table.Open("NOSUCH");
    FAIL() << "Quit did not end the routine";
  } catch (const ProgramQuit& quit) {
    // The chain runs from the outermost routine inwards; the written report lists it the other way
    // round.
    EXPECT_EQ(quit.chain(), (std::vector<std::string>{"RunMainMenu", "ReindexCatalogue"}));
    std::ostringstream out;
    facilities::WriteQuitReport(out, quit);
    EXPECT_EQ(out.str(),
              "discotel: NOSUCH.DBF: No such file or directory\ncalled from: ReindexCatalogue\ncalled from: "
              "RunMainMenu\n");
  }
  // Unwinding has destroyed `inner`, so its name is gone from the chain, while `outer` is still in
  // scope.
  EXPECT_EQ(facilities::ActiveRoutine::Chain(), std::vector<std::string>{"RunMainMenu"});
  EXPECT_FALSE(fs_->Exists("NOSUCH.DBF"));
}

}  // namespace
}  // namespace store
