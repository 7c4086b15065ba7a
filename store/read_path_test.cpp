// Reading records in file order and in an index's order, in a real folder
// (through the file's mapping) and in the memory folder (through reads into
// the table's own buffer): what is read always matches what was written,
// through in-place changes, appends and the rewrites that replace the file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "facilities/clock_testing.h"
#include "facilities/file_system.h"
#include "store/dbf_table.h"

namespace store {
namespace {

using facilities::Value;

// Texts are padded to 6 characters, which is why the expected strings read A1, four blanks, then
// the colon.
const FieldSpec kFields[] = {
    {"ARTIST", 'C', 6, 0},
    {"CATALOG", 'N', 5, 0},
};

// The test parameter picks the folder, and each test starts with a newly created table CD, already
// open.
class ReadPath : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "posix") {
      // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
      char pattern[] = "/tmp/discotel-read-XXXXXX";
      ASSERT_NE(::mkdtemp(pattern), nullptr);
      dir_ = pattern;
      fs_ = facilities::NewPosixFileSystem(dir_);
    } else {
      fs_ = facilities::NewMemoryFileSystem();
    }
    table_ = std::make_unique<DbfTable>(*fs_, clock_);
    ASSERT_TRUE(table_->Create("CD", kFields).ok());
    ASSERT_TRUE(table_->Open("CD").ok());
  }
  void TearDown() override {
    // The table goes before its folder is removed. dir_ is empty for the memory folder, and also
    // when mkdtemp failed, and then nothing is removed.
    table_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void Add(const std::string& artist, double catalog) {
    const std::pair<std::string, Value> values[] = {{"ARTIST", artist}, {"CATALOG", catalog}};
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(table_->AppendRecord(values).ok());
  }
  // "ARTIST:CATALOG" of the current record, read both ways.
  static std::string Current(const DbfTable& t) {
    auto artist = t.FieldText(static_cast<size_t>(t.FieldNumber("artist")));
    auto catalog = t.Get("CATALOG");
    EXPECT_TRUE(artist.ok() && catalog.ok());
    // EXPECT does not leave the function, so this return keeps value() from being called on a
    // failed result.
    if (!artist.ok() || !catalog.ok()) return "?";
    EXPECT_EQ(std::get<std::string>(t.Get("ARTIST").value()), std::string(artist.value()));
    return std::string(artist.value()) + ":" +
           std::to_string(static_cast<int>(std::get<double>(catalog.value())));
  }
  std::string Current() { return Current(*table_); }
  // Every record from the top in the current order.
  static std::vector<std::string> Walk(DbfTable& t) {
    std::vector<std::string> seen;
    EXPECT_TRUE(t.GoTop().ok());
    // The bound ends a walk that never reaches Eof: with 5 records it stops after 6 entries, one
    // too many, so a comparison with the expected list fails.
    while (!t.Eof() && seen.size() <= t.RecCount()) {
      seen.push_back(Current(t));
      EXPECT_TRUE(t.Skip(1).ok());
    }
    return seen;
  }
  std::vector<std::string> Walk() { return Walk(*table_); }
  // What a table opened afresh reads in file order.
  std::vector<std::string> OnDisk() {
    // A second table over the same file system, opened while table_ still exists, reads CD without
    // the state that table_ holds.
    DbfTable fresh(*fs_, clock_);
    EXPECT_TRUE(fresh.Open("CD").ok());
    return Walk(fresh);
  }

  facilities::testing::FixedClock clock_;
  std::string dir_;
  std::unique_ptr<facilities::FileSystem> fs_;
  std::unique_ptr<DbfTable> table_;
};

TEST_P(ReadPath, InPlaceChangesAreReadBackInEitherOrder) {
  // File order A5..A1, index order A1..A5.
  for (int i = 5; i >= 1; --i) Add("A" + std::to_string(i), i);
  ASSERT_TRUE(table_->BuildIndex("CD_ART", "ARTIST").ok());
  ASSERT_TRUE(table_->AttachIndex("CD_ART").ok());
  EXPECT_EQ(Walk(), (std::vector<std::string>{"A1    :1", "A2    :2", "A3    :3", "A4    :4", "A5    :5"}));
  ASSERT_TRUE(table_->GoTop().ok());
  // The index is attached, so this steps from A1 to A2, which is record 4 of the file.
  ASSERT_TRUE(table_->Skip(1).ok());
  ASSERT_TRUE(table_->Replace("CATALOG", 20.0).ok());
  EXPECT_EQ(Current(), "A2    :20");
  ASSERT_TRUE(table_->MarkDeleted().ok());
  EXPECT_TRUE(table_->IsDeleted());
  // From A2 to A4, which is record 2. Its new ARTIST changes the index key, but the record keeps
  // its place in the file.
  ASSERT_TRUE(table_->Skip(2).ok());
  ASSERT_TRUE(table_->Replace("ARTIST", std::string("Z4")).ok());
  EXPECT_EQ(Current(), "Z4    :4");
  table_->DetachIndex();
  // A2 is still listed although it was marked deleted: Walk does not leave out marked records.
  const std::vector<std::string> file_order = {"A5    :5", "Z4    :4", "A3    :3", "A2    :20", "A1    :1"};
  EXPECT_EQ(Walk(), file_order);
  // Changed again after file order has read every record ahead.
  ASSERT_TRUE(table_->Goto(5).ok());
  ASSERT_TRUE(table_->Replace("CATALOG", 10.0).ok());
  ASSERT_TRUE(table_->Goto(1).ok());
  ASSERT_TRUE(table_->Goto(5).ok());
  EXPECT_EQ(Current(), "A1    :10");
  const std::vector<std::string> changed = {"A5    :5", "Z4    :4", "A3    :3", "A2    :20", "A1    :10"};
  EXPECT_EQ(Walk(), changed);
  EXPECT_EQ(OnDisk(), changed);
}

TEST_P(ReadPath, RecordsAppendedAfterOpeningAreRead) {
  Add("OLD1", 1);
  Add("OLD2", 2);
  // The table is opened again with two records, so records 3 to 6 lie past the end it had at
  // opening.
  table_->CloseAll();
  ASSERT_TRUE(table_->Open("CD").ok());
  ASSERT_TRUE(table_->Goto(2).ok());
  EXPECT_EQ(Current(), "OLD2  :2");
  for (int i = 3; i <= 6; ++i) {
    Add("NEW" + std::to_string(i), i);
    EXPECT_EQ(Current(), "NEW" + std::to_string(i) + "  :" + std::to_string(i));
  }
  ASSERT_TRUE(table_->Goto(4).ok());
  ASSERT_TRUE(table_->Replace("CATALOG", 40.0).ok());
  ASSERT_TRUE(table_->Goto(1).ok());
  EXPECT_EQ(Current(), "OLD1  :1");
  const std::vector<std::string> all = {"OLD1  :1",  "OLD2  :2", "NEW3  :3",
                                        "NEW4  :40", "NEW5  :5", "NEW6  :6"};
  EXPECT_EQ(Walk(), all);
  // The index built over the grown table reads every record too.
  ASSERT_TRUE(table_->BuildIndex("CD_NUM", "CATALOG").ok());
  ASSERT_TRUE(table_->AttachIndex("CD_NUM").ok());
  // By value 40 comes after 6, so NEW4 moves to the end.
  EXPECT_EQ(Walk(), (std::vector<std::string>{"OLD1  :1", "OLD2  :2", "NEW3  :3", "NEW5  :5", "NEW6  :6",
                                              "NEW4  :40"}));
  EXPECT_EQ(OnDisk(), all);
}

TEST_P(ReadPath, RewrittenFilesAreReadAnew) {
  // CATALOG runs from 6 down to 1, so the order by CATALOG is the reverse of the file order.
  for (int i = 1; i <= 6; ++i) Add("R" + std::to_string(i), 7 - i);
  EXPECT_EQ(Walk().size(), 6u);
  for (uint32_t n : {2u, 5u}) {
    ASSERT_TRUE(table_->Goto(n).ok());
    ASSERT_TRUE(table_->MarkDeleted().ok());
  }
  // Table::Resolve compares generation() before it uses a remembered field number; the check below
  // asks that a rewrite changes it.
  const uint64_t before = table_->generation();
  ASSERT_TRUE(table_->Pack().ok());
  EXPECT_NE(table_->generation(), before);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"R1    :6", "R3    :4", "R4    :3", "R6    :1"}));

  ASSERT_TRUE(table_->SortedCopy("SORTED", "CATALOG").ok());
  EXPECT_EQ(Walk().front(), "R1    :6");  // the open table is unchanged
  ASSERT_TRUE(table_->Open("SORTED").ok());
  EXPECT_EQ(Walk(), (std::vector<std::string>{"R6    :1", "R4    :3", "R3    :4", "R1    :6"}));

  ASSERT_TRUE(table_->Open("CD").ok());
  ASSERT_TRUE(table_->Zap().ok());
  EXPECT_TRUE(Walk().empty());
  EXPECT_EQ(Current(), "      :0");  // the end position
  Add("AFTER", 9);
  EXPECT_EQ(Walk(), std::vector<std::string>{"AFTER :9"});
  EXPECT_EQ(OnDisk(), std::vector<std::string>{"AFTER :9"});
}

TEST_P(ReadPath, FieldTextRefusesAFieldNumberTheTableLacks) {
  Add("X", 1);
  EXPECT_EQ(table_->FieldNumber("SONG1"), -1);
  EXPECT_EQ(table_->FieldNumber("catalog"), 1);
  // Fields count from 0, so 2 is the first number that a table of two fields lacks.
  EXPECT_EQ(table_->FieldText(2).status().kind(), facilities::Status::Kind::kInvalidInput);
  ASSERT_TRUE(table_->FieldText(1).ok());
  EXPECT_EQ(table_->FieldText(1).value(), "    1");  // a number's digits as stored
}

// Runs the tests of the suite once per folder. SetUp takes any value but posix as the memory
// folder.
INSTANTIATE_TEST_SUITE_P(Folders, ReadPath, ::testing::Values("posix", "memory"));

}  // namespace
}  // namespace store
