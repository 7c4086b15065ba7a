// SortCatalogue: the records in catalog order, the safe replacement of the table
// file, status boxes 2 and 8, and the index files left stale.
#include "utils/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "facilities/file_system_testing.h"
#include "facilities/status_testing.h"
#include "store/fault_points_testing.h"
#include "store/format/dbf_format.h"
#include "ui/action_context_testing.h"

namespace utils {
namespace {

using facilities::ErrorChoice;
using facilities::ProgramQuit;

// The table file with its date of last update blanked: a rewrite stamps
// the day it runs.
std::vector<uint8_t> WithoutDate(std::vector<uint8_t> bytes) {
  // A buffer too short to hold the last date byte comes back unchanged, so no write lands past its
  // end. The loop includes both end offsets.
  if (bytes.size() > store::dbf::kUpdateDayOffset) {
    for (size_t i = store::dbf::kUpdateYearOffset; i <= store::dbf::kUpdateDayOffset; ++i) bytes[i] = 0;
  }
  return bytes;
}

// The constructor creates the table before each test body runs, so a test that adds nothing works
// on an empty catalogue.
class SortTest : public ::testing::Test {
 protected:
  SortTest() { t.catalogue.Create(); }

  // Records are numbered in the order of these calls: the third Add makes record 3, which is how
  // PutRawCatalog's callers pick their record.
  void Add(const std::string& artist, double catalog) {
    t.catalogue.AddRecord({{"ARTIST", artist}, {"CATALOG", catalog}});
  }
  std::vector<uint8_t> TableBytes() { return WithoutDate(*t.files().ReadAll("CD.DBF")); }
  // Without an index name the artists come in record order, which is what the sort changes; with
  // one they come in the order of that index.
  std::vector<std::string> Artists(const std::string& index = "") {
    return t.catalogue.Column("ARTIST", index);
  }
  // Sorted so that comparisons do not depend on the order of the listing. A failed listing gives
  // an empty vector, which cannot match an expectation that names files.
  std::vector<std::string> Files() {
    auto names = t.files().List();
    std::vector<std::string> out = names.ok() ? *names : std::vector<std::string>{};
    std::sort(out.begin(), out.end());
    return out;
  }
  // Writes `text` over the CATALOG field of record `recno`, as another
  // program could have left it.
  void PutRawCatalog(uint32_t recno, const std::string& text) {
    std::vector<uint8_t> bytes = *t.files().ReadAll("CD.DBF");
    // The table is opened only to learn where CATALOG lies and how wide it is; the edit itself is
    // made in the copy read above.
    store::DbfTable table(t.files(), t.clock);
    ASSERT_OK(table.Open("CD"));
    auto field = std::find_if(table.fields().begin(), table.fields().end(),
                              [](const store::Field& f) { return f.name == "CATALOG"; });
    ASSERT_NE(field, table.fields().end());
    // The text must fill the field exactly: a shorter one would leave digits of the old number
    // behind, a longer one would run into the bytes after the field.
    ASSERT_EQ(text.size(), static_cast<size_t>(field->width));
    // Both lengths are stored as two bytes, low byte first: bytes 0x41 0x01 give 0x41 + 0x100 =
    // 321.
    size_t header =
        bytes[store::dbf::kHeaderLengthOffset] | (bytes[store::dbf::kHeaderLengthOffset + 1] << 8);
    size_t record =
        bytes[store::dbf::kRecordLengthOffset] | (bytes[store::dbf::kRecordLengthOffset + 1] << 8);
    // Record numbers start at 1, so record 3 begins two record lengths after the header. A recno
    // of 0 would wrap around, as the type is unsigned.
    std::memcpy(bytes.data() + header + (recno - 1) * record + field->offset, text.data(), text.size());
    table.CloseAll();
    ASSERT_OK(t.files().WriteAllAtomically("CD.DBF", bytes));
  }

  ui::testing::TestActions t;
};

TEST_F(SortTest, PutsTheRecordsInCatalogOrderUnderStatusBoxTwoAndRestoresTheScreen) {
  Add("ZAPPA", 30);
  Add("ABBA", 10);
  Add("MILES", 20);
  // A marker inside the saved area (rows 11 to 15, columns 19 to 55), under the status box.
  // Without it, blanking the area could pass for restoring it.
  t.console.screen().Put(12, 30, 'x', 0x42);
  const facilities::ScreenBuffer before = t.console.screen();

  SortCatalogue(t.ctx);

  EXPECT_EQ(Artists(), (std::vector<std::string>{"ABBA", "MILES", "ZAPPA"}));
  ASSERT_FALSE(t.terminal.presented().empty());
  // The last frame presented still shows the box, while the console's own buffer is already
  // restored; the two are therefore checked separately.
  EXPECT_EQ(t.terminal.presented().back().RowText(12, 25, 44), " Sorting Database   ");
  EXPECT_EQ(t.terminal.presented().back().RowText(13, 25, 39), "     One Moment");
  EXPECT_EQ(t.console.screen(), before);
  EXPECT_EQ(t.terminal.waits(), 0u);
  EXPECT_FALSE(t.table.is_open());
  EXPECT_EQ(Files(), (std::vector<std::string>{"CD.DBF", "FIELDS.DBF"}));
}

TEST_F(SortTest, OrdersOfEveryKindComeOutAscendingAndStable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> records;
    std::vector<std::string> expected;
  };
  // The digit in a name such as B2 gives its place among equal numbers, so an unstable sort would
  // show. In the third case -1 is the telling record: compared as right-aligned text, 9, 10 and
  // 100 would still come out right, but -1 would fall between 9 and 10, because a space is below a
  // minus sign and a minus sign is below a digit.
  const Case cases[] = {
      {"reversed", {{"E", 5}, {"D", 4}, {"C", 3}, {"B", 2}, {"A", 1}}, {"A", "B", "C", "D", "E"}},
      {"equal numbers keep their order",
       {{"B1", 2}, {"A1", 1}, {"B2", 2}, {"A2", 1}, {"B3", 2}},
       {"A1", "A2", "B1", "B2", "B3"}},
      {"by value, not as text",
       {{"HUNDRED", 100}, {"NINE", 9}, {"TEN", 10}, {"MINUS", -1}},
       {"MINUS", "NINE", "TEN", "HUNDRED"}},
      {"one record", {{"ONLY", 7}}, {"ONLY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate set of actions for each case, so no records carry over from the case before.
    ui::testing::TestActions fresh;
    fresh.catalogue.Create();
    for (const auto& [artist, catalog] : c.records)
      fresh.catalogue.AddRecord({{"ARTIST", artist}, {"CATALOG", catalog}});
    SortCatalogue(fresh.ctx);
    EXPECT_EQ(fresh.catalogue.Column("ARTIST"), c.expected);
    EXPECT_FALSE(fresh.files().ExistsAnyCase("CDBSORT.DBF"));
  }
}

TEST_F(SortTest, ATableAlreadyInOrderIsRewrittenUnchanged) {
  Add("ABBA", 1);
  Add("BEATLES", 1);
  Add("CREAM", 2);
  Add("DOORS", 9);
  // ABBA and BEATLES share number 1, so this comparison also fails if equal records change places.
  const std::vector<uint8_t> before = TableBytes();
  SortCatalogue(t.ctx);
  EXPECT_EQ(TableBytes(), before);
}

TEST_F(SortTest, ACatalogThatIsNotANumberSortsAsZeroInItsPlace) {
  Add("FIVE", 5);
  Add("ZERO-A", 0);
  Add("JUNK", 3);
  Add("ZERO-B", 0);
  Add("NAN", 4);
  Add("MINUS", -2);
  // The values become 5, 0, 0, 0, 0 and -2: MINUS comes first, records 2 to 5 follow as zeros in
  // their old order, and FIVE is last. 12AB must not be read as 12. NAN matters because C's number
  // parsing accepts it, and a not-a-number value compares false with everything, which would break
  // the ordering.
  PutRawCatalog(3, "      12AB");
  PutRawCatalog(5, "       NAN");
  SortCatalogue(t.ctx);
  EXPECT_EQ(Artists(), (std::vector<std::string>{"MINUS", "ZERO-A", "JUNK", "ZERO-B", "NAN", "FIVE"}));
}

TEST_F(SortTest, AnEmptyTableShowsStatusBoxEightAndWritesNothing) {
  // Compared with its date included, unlike TableBytes, because here the file must not be
  // rewritten at all.
  const std::vector<uint8_t> before = *t.files().ReadAll("CD.DBF");
  t.terminal.Type({'x'});
  SortCatalogue(t.ctx);
  ASSERT_EQ(t.terminal.waits(), 1u);
  EXPECT_EQ(t.terminal.at_wait(0).RowText(12, 25, 45), " DataBase is Empty!  ");
  EXPECT_EQ(*t.files().ReadAll("CD.DBF"), before);
  EXPECT_EQ(Files(), (std::vector<std::string>{"CD.DBF", "FIELDS.DBF"}));
  // This path leaves the table open, whereas a completed sort closes all tables.
  EXPECT_TRUE(t.table.is_open());
}

TEST_F(SortTest, ACopyLeftInTheFolderInAnyCaseIsReplacedAndRemoved) {
  Add("B", 2);
  Add("A", 1);
  const std::string junk = "not a table at all";
  // Two names that differ only in letter case are two files here, and both must go. Neither holds
  // a table, so the sort cannot depend on reading them.
  ASSERT_OK(t.files().WriteAllAtomically("cdbsort.dbf", std::vector<uint8_t>(junk.begin(), junk.end())));
  ASSERT_OK(t.files().WriteAllAtomically("CDBSORT.DBF", std::vector<uint8_t>(3, 0xFF)));
  SortCatalogue(t.ctx);
  EXPECT_EQ(Artists(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"CD.DBF", "FIELDS.DBF"}));
}

// CD_ART is not rebuilt by the sort: it leads to the old record numbers,
// so a walk in its order meets every CD once, not in artist order, each
// entry on one whole record. Rebuilding it (as the end of adding does)
// makes it current again.
TEST_F(SortTest, LeavesTheArtistIndexStaleUntilItsNextRebuild) {
  Add("ZAPPA", 3);
  Add("ABBA", 1);
  Add("MILES", 2);
  t.table.Open("CD");
  t.table.BuildIndex("CD_ART", "ARTIST + TITLE");
  // Closed before the index file is read, so the bytes kept for comparison are those of a finished
  // file.
  t.table.CloseAll();
  const std::vector<uint8_t> index_before = *t.files().ReadAll("CD_ART.NTX");

  SortCatalogue(t.ctx);

  EXPECT_EQ(*t.files().ReadAll("CD_ART.NTX"), index_before);
  // Old record numbers 2, 3, 1 now hold MILES, ZAPPA and ABBA.
  EXPECT_EQ(Artists("CD_ART"), (std::vector<std::string>{"MILES", "ZAPPA", "ABBA"}));
  // Read in the same index order as the artists above, the numbers pair up as MILES 2, ZAPPA 3 and
  // ABBA 1, which shows that each entry reaches one whole record. The expected texts use
  // std::to_string, so 2 is written 2.000000.
  EXPECT_EQ(t.catalogue.Column("CATALOG", "CD_ART"),
            (std::vector<std::string>{std::to_string(2.0), std::to_string(3.0), std::to_string(1.0)}));

  // The index has to be attached to the open table before RebuildAttached can renew it; attaching
  // alone would keep the stale order.
  t.table.Open("CD");
  t.table.AttachIndex("CD_ART");
  t.table.RebuildAttached();
  t.table.CloseAll();
  EXPECT_EQ(Artists("CD_ART"), (std::vector<std::string>{"ABBA", "MILES", "ZAPPA"}));
}

// Every write, sync and rename of the sort failed in turn, the user
// choosing Quit: the old CD.DBF stays as it was, no copy and no temporary
// is left, and the failure was shown. Once no fault fires the sort is done.
TEST(SortFaults, EveryFailingStepKeepsTheOldTableAndLeavesNoCopy) {
  store::testing::ForEachFaultPoint([](store::testing::FaultPoint& point) {
    ui::testing::FailingFolderActions folder;
    auto& [base, faults, t] = folder;
    t.catalogue.Create();
    // The numbers are out of order, so a table that had been replaced could not equal the bytes
    // kept in before.
    for (double catalog : {4.0, 2.0, 3.0, 1.0})
      t.catalogue.AddRecord({{"ARTIST", "A"}, {"CATALOG", catalog}});
    const std::vector<uint8_t> before = *base->ReadAll("CD.DBF");

    // Armed only after the catalogue is built and its bytes are kept, so the fault falls in the
    // sort and not in the setup.
    faults.FailAt(point.n);
    const bool quit = ui::testing::EndsByQuit([&] { SortCatalogue(t.ctx); });
    // The result also goes into point.met, which tells the loop whether this fault point was
    // reached.
    const bool fired = point.met = faults.fired();
    // Disarmed before the checks, so that reading the results cannot set off the fault.
    faults.FailAt(0);
    auto names = base->List();
    ASSERT_TRUE(names.ok());
    if (fired) {
      EXPECT_TRUE(quit);
      EXPECT_EQ(t.reporter.reports().size(), 1u);
      EXPECT_EQ(*base->ReadAll("CD.DBF"), before);
      // The two files are CD.DBF and FIELDS.DBF; a third would be a copy or a temporary.
      EXPECT_EQ(names->size(), 2u) << "left behind: " << ::testing::PrintToString(*names);
    } else {
      EXPECT_FALSE(quit);
      EXPECT_EQ(t.catalogue.Column("CATALOG").front(), std::to_string(1.0));
    }
  });
}

TEST(SortFaults, RetryAfterAFailureFinishesTheSort) {
  ui::testing::FailingFolderActions folder;
  auto& [base, faults, t] = folder;
  // One Retry is scripted, enough for the single failure armed below; the second attempt must then
  // run to its end.
  t.reporter = facilities::testing::ScriptedErrorReporter({ErrorChoice::kRetry});
  t.catalogue.Create();
  t.catalogue.AddRecord({{"ARTIST", "B"}, {"CATALOG", 2.0}});
  t.catalogue.AddRecord({{"ARTIST", "A"}, {"CATALOG", 1.0}});
  faults.FailAt(3);
  SortCatalogue(t.ctx);
  EXPECT_TRUE(faults.fired());
  ASSERT_EQ(t.reporter.reports().size(), 1u);
  EXPECT_TRUE(t.reporter.reports()[0].can_retry);
  EXPECT_EQ(t.catalogue.Column("ARTIST"), (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(base->Exists("CDBSORT.DBF"));
}

TEST(SortFaults, AReadOnlyFolderIsReportedAndKeepsTheTable) {
  ui::testing::FailingFolderActions folder;
  auto& [base, faults, t] = folder;
  t.catalogue.Create();
  t.catalogue.AddRecord({{"ARTIST", "B"}, {"CATALOG", 2.0}});
  t.catalogue.AddRecord({{"ARTIST", "A"}, {"CATALOG", 1.0}});
  const std::vector<uint8_t> before = *base->ReadAll("CD.DBF");
  faults.SetReadOnly(true);
  // No choice is scripted here, so the error report ends in Quit, which reaches the test as an
  // exception.
  EXPECT_THROW(SortCatalogue(t.ctx), ProgramQuit);
  ASSERT_EQ(t.reporter.reports().size(), 1u);
  EXPECT_NE(t.reporter.reports()[0].text.find("Permission denied"), std::string::npos)
      << t.reporter.reports()[0].text;
  EXPECT_EQ(*base->ReadAll("CD.DBF"), before);
  EXPECT_EQ(base->List()->size(), 2u);
}

// A folder in which CD.DBF alone may only be read.
class ReadOnlyTableFolder final : public facilities::testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  facilities::Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                             facilities::OpenMode mode) override {
    // Only opening is refused. A rename over CD.DBF still goes through, as on POSIX systems, where
    // it needs write permission on the folder and not on the file. The sort must therefore find
    // out by opening the table for writing.
    if (name == "CD.DBF" && mode != facilities::OpenMode::kRead) {
      return facilities::Status::IoError(name + ": Permission denied");
    }
    return ForwardingFileSystem::Open(name, mode);
  }
};

TEST(SortFaults, AReadOnlyTableFileIsNotReplaced) {
  auto base = facilities::NewMemoryFileSystem();
  ui::testing::TestActions t(std::make_unique<ReadOnlyTableFolder>(*base));
  // Built directly on the base folder, because the wrapper would refuse the writes that create and
  // fill CD.DBF. Both views share the same files.
  store::testing::TestCatalogue catalogue(*base);
  catalogue.Create();
  catalogue.AddRecord({{"ARTIST", "B"}, {"CATALOG", 2.0}});
  catalogue.AddRecord({{"ARTIST", "A"}, {"CATALOG", 1.0}});
  const std::vector<uint8_t> before = *base->ReadAll("CD.DBF");
  EXPECT_THROW(SortCatalogue(t.ctx), ProgramQuit);
  ASSERT_EQ(t.reporter.reports().size(), 1u);
  EXPECT_NE(t.reporter.reports()[0].text.find("CD.DBF: Permission denied"), std::string::npos)
      << t.reporter.reports()[0].text;
  EXPECT_EQ(*base->ReadAll("CD.DBF"), before);
  EXPECT_EQ(base->List()->size(), 2u);
}

}  // namespace
}  // namespace utils
