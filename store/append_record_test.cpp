// Appending a record in one piece: its values, what is refused, and what a
// failing disk leaves.
#include <gtest/gtest.h>

#include <algorithm>

#include "facilities/clock_testing.h"
#include "store/dbf_table.h"
#include "store/failing_file_system_testing.h"

namespace store {
namespace {

using facilities::Value;

const FieldSpec kFields[] = {{"ARTIST", 'C', 6, 0}, {"CATALOG", 'N', 4, 0}, {"PRICE", 'N', 5, 2}};

using Values = std::vector<std::pair<std::string, Value>>;

class AppendRecordTest : public ::testing::Test {
 protected:
  AppendRecordTest() : fs_(facilities::NewMemoryFileSystem()), failing_(*fs_), table_(failing_, clock_) {
    EXPECT_TRUE(table_.Create("CD", kFields).ok());
    EXPECT_TRUE(table_.Open("CD").ok());
  }
  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> fs_;
  testing::FailingFileSystem failing_;
  DbfTable table_;
};

TEST_F(AppendRecordTest, ValuesGoInByNameAndTheRestIsBlank) {
  Values values = {{"catalog", 42.0}, {"ARTIST", std::string("QUEENSRYCHE")}};
  ASSERT_TRUE(table_.AppendRecord(values).ok());
  EXPECT_EQ(table_.RecNo(), 1u);
  EXPECT_EQ(std::get<std::string>(table_.Get("ARTIST").value()), "QUEENS");
  DbfTable again(*fs_, clock_);
  ASSERT_TRUE(again.Open("CD").ok());
  ASSERT_EQ(again.RecCount(), 1u);
  EXPECT_EQ(std::get<std::string>(again.Get("ARTIST").value()), "QUEENS");
  EXPECT_EQ(std::get<double>(again.Get("CATALOG").value()), 42);
  EXPECT_EQ(std::get<double>(again.Get("PRICE").value()), 0);
}

TEST_F(AppendRecordTest, ARefusedValueOrAFailingWriteAppendsNothing) {
  ASSERT_TRUE(table_.AppendRecord(Values{{"ARTIST", std::string("ABBA")}}).ok());
  struct Case {
    const char* what;
    Values values;
    int fail_at;
  };
  const Case cases[] = {
      {"a field the table lacks", {{"ARTIST", std::string("X")}, {"NOPE", 1.0}}, 0},
      {"a number too wide", {{"ARTIST", std::string("X")}, {"CATALOG", 12345.0}}, 0},
      {"text for a number", {{"CATALOG", std::string("7")}}, 0},
      {"the record's write fails", {{"ARTIST", std::string("X")}}, 1},
      {"the count's write fails", {{"ARTIST", std::string("X")}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    failing_.FailAt(c.fail_at);
    EXPECT_FALSE(table_.AppendRecord(c.values).ok());
    failing_.FailAt(0);
    DbfTable again(*fs_, clock_);
    ASSERT_TRUE(again.Open("CD").ok());
    EXPECT_EQ(again.RecCount(), 1u);
    auto size = fs_->Open("CD.DBF", facilities::OpenMode::kRead).value()->Size();
    EXPECT_EQ(size.value(), 32u + 3 * 32 + 1 + 16 + 1);  // header, one record, end byte
  }
}

// Given as the table's own fields, values go in as by name; a field of
// another table is refused and nothing is appended.
TEST_F(AppendRecordTest, FieldsGivenByPlaceWriteTheSameRecord) {
  ASSERT_TRUE(table_.AppendRecord(Values{{"ARTIST", std::string("ABBA")}, {"PRICE", 9.5}}).ok());
  const std::vector<Field>& fields = table_.fields();
  std::vector<std::pair<const Field*, Value>> placed = {{&fields[2], 9.5}, {&fields[0], std::string("ABBA")}};
  ASSERT_TRUE(table_.AppendRecord(placed).ok());
  DbfTable other(*fs_, clock_);
  ASSERT_TRUE(other.Create("OTHER", kFields).ok());
  ASSERT_TRUE(other.Open("OTHER").ok());
  std::vector<std::pair<const Field*, Value>> foreign = {{&other.fields()[0], std::string("X")}};
  EXPECT_FALSE(table_.AppendRecord(foreign).ok());
  other.CloseAll();

  auto bytes = fs_->ReadAll("CD.DBF").value();
  ASSERT_EQ(bytes.size(), 32u + 3 * 32 + 1 + 2 * 16 + 1);
  const size_t first = 32 + 3 * 32 + 1;
  EXPECT_TRUE(std::equal(bytes.begin() + first, bytes.begin() + first + 16, bytes.begin() + first + 16));
  EXPECT_EQ(table_.RecNo(), 2u);
  EXPECT_EQ(std::get<double>(table_.Get("PRICE").value()), 9.5);
}

}  // namespace
}  // namespace store
