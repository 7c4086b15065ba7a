// Appending a record in one piece: its values, what is refused, and what a
// failing disk leaves.
#include <gtest/gtest.h>

#include <algorithm>

#include "facilities/clock_testing.h"
#include "store/dbf_table.h"
#include "store/dbf_table_parts.h"
#include "store/failing_file_system_testing.h"

namespace store {
namespace {

using facilities::Value;

// A record takes 16 bytes: the deletion mark, then 6 + 4 + 5 for the fields.
const FieldSpec kFields[] = {{"ARTIST", 'C', 6, 0}, {"CATALOG", 'N', 4, 0}, {"PRICE", 'N', 5, 2}};

using Values = std::vector<std::pair<std::string, Value>>;

class AppendRecordTest : public ::testing::Test {
 protected:
  // The table writes through failing_, which passes on to fs_. Members are built in the order they
  // are declared, so fs_ must stay above failing_, and both above table_.
  AppendRecordTest() : fs_(facilities::NewMemoryFileSystem()), failing_(*fs_), table_(failing_, clock_) {
    EXPECT_TRUE(table_.Create("CD", kFields).ok());
    EXPECT_TRUE(table_.Open("CD").ok());
  }
  // The table as a refused append must leave it: the first record alone.
  void ExpectTheFirstRecordOnly() {
    // Opens a second table directly on fs_, so the check sees what was stored and not what table_
    // holds in memory.
    DbfTable again(*fs_, clock_);
    ASSERT_TRUE(again.Open("CD").ok());
    EXPECT_EQ(again.RecCount(), 1u);
    auto size = fs_->Open("CD.DBF", facilities::OpenMode::kRead).value()->Size();
    EXPECT_EQ(size.value(), 32u + 3 * 32 + 1 + 16 + 1);  // header, one record, end byte
  }
  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> fs_;
  testing::FailingFileSystem failing_;
  DbfTable table_;
};

TEST_F(AppendRecordTest, ValuesGoInByNameAndTheRestIsBlank) {
  // The name in lower case still finds CATALOG, the order of the values is free, and the artist is
  // cut to the field's 6 characters. PRICE is left out and reads back as 0.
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
  // 12345 has five digits for a field of four, and "7" is refused because it is text, though it
  // looks like a number. The last column picks which write fails, with 0 for none.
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
    // Disarms the failure before the next case, as all cases share one table.
    failing_.FailAt(0);
    ExpectTheFirstRecordOnly();
  }
}

// Given as the table's own fields, values go in as by name; a field of
// another table is refused and nothing is appended.
TEST_F(AppendRecordTest, FieldsGivenByPlaceWriteTheSameRecord) {
  ASSERT_TRUE(table_.AppendRecord(Values{{"ARTIST", std::string("ABBA")}, {"PRICE", 9.5}}).ok());
  const std::vector<Field>& fields = table_.fields();
  // Lists PRICE before ARTIST, the reverse of the first append, to show that the order given does
  // not change the bytes.
  std::vector<std::pair<const Field*, Value>> placed = {{&fields[2], 9.5}, {&fields[0], std::string("ABBA")}};
  ASSERT_TRUE(table_.AppendRecord(placed).ok());
  DbfTable other(*fs_, clock_);
  ASSERT_TRUE(other.Create("OTHER", kFields).ok());
  ASSERT_TRUE(other.Open("OTHER").ok());
  // This field has the same name, type and width as the table's own ARTIST, so only the table it
  // belongs to can get it refused.
  std::vector<std::pair<const Field*, Value>> foreign = {{&other.fields()[0], std::string("X")}};
  EXPECT_FALSE(table_.AppendRecord(foreign).ok());
  other.CloseAll();

  auto bytes = fs_->ReadAll("CD.DBF").value();
  ASSERT_EQ(bytes.size(), 32u + 3 * 32 + 1 + 2 * 16 + 1);
  const size_t first = 32 + 3 * 32 + 1;
  // Compares the two 16-byte records whole, including the deletion mark and the CATALOG that
  // neither append set.
  EXPECT_TRUE(std::equal(bytes.begin() + first, bytes.begin() + first + 16, bytes.begin() + first + 16));
  // Still 2, so the refused append did not move the table off its last record.
  EXPECT_EQ(table_.RecNo(), 2u);
  EXPECT_EQ(std::get<double>(table_.Get("PRICE").value()), 9.5);
}

// Records made outside the table go in piece after piece, as the record
// form would have written them; what is not whole records is refused, and
// a failing write of any piece leaves the table as it was.
TEST_F(AppendRecordTest, RecordsMadeOutsideGoInPieceAfterPiece) {
  ASSERT_TRUE(table_.AppendRecord(Values{{"ARTIST", std::string("ABBA")}}).ok());
  const auto made = [&](const std::string& artist, double catalog) {
    // Starting from the table's blank record supplies the deletion mark and a blank PRICE.
    // PutField is given the start of the record, while PutNumber is given the exact place, with
    // CATALOG's width 4 and 0 decimals.
    std::vector<uint8_t> record(table_.blank_record().begin(), table_.blank_record().end());
    EXPECT_TRUE(PutField(table_.fields()[0], artist, record.data()).ok());
    EXPECT_TRUE(PutNumber(catalog, 4, 0, record.data() + table_.fields()[1].offset));
    return record;
  };
  std::vector<uint8_t> first = made("AC/DC", 1), second = made("BLONDIE", 2);
  const std::vector<uint8_t> third = made("CAN", 3);
  // Puts two records into one piece. This has to be done before the spans below are taken, since
  // growing the vector may move its bytes.
  first.insert(first.end(), second.begin(), second.end());
  const size_t one = table_.record_length();
  ASSERT_EQ(first.size(), 2 * one);
  // Three records in two filled pieces, with an empty one between them that must add nothing.
  const std::vector<std::span<const uint8_t>> pieces = {first, {}, third};

  std::vector<uint8_t> cut_short(first.begin(), first.end() - 1);
  std::vector<uint8_t> unmarked = third;
  unmarked[0] = 'X';
  struct Case {
    const char* what;
    std::vector<std::span<const uint8_t>> pieces;
    int fail_at;
  };
  // In the first two cases a good piece comes before the bad one, so they also show that it is not
  // kept. The empty piece costs no write: the filled pieces are writes 1 and 2, the end mark 3 and
  // the count 4.
  const Case refused[] = {
      {"a piece that is not whole records", {third, cut_short}, 0},
      {"a record without its deletion mark", {first, unmarked}, 0},
      {"the second piece's write fails", pieces, 2},
      {"the end mark's write fails", pieces, 3},
      {"the count's write fails", pieces, 4},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    failing_.FailAt(c.fail_at);
    EXPECT_FALSE(table_.AppendRecords(c.pieces).ok());
    failing_.FailAt(0);
    ExpectTheFirstRecordOnly();
  }

  // The same table takes the pieces after five refusals, so none of them left it unusable. One
  // record was there and three are added, which makes 4.
  ASSERT_TRUE(table_.AppendRecords(pieces).ok());
  EXPECT_EQ(table_.RecNo(), 4u);
  EXPECT_EQ(std::get<std::string>(table_.Get("ARTIST").value()), "CAN   ");
  DbfTable again(*fs_, clock_);
  ASSERT_TRUE(again.Open("CD").ok());
  ASSERT_EQ(again.RecCount(), 4u);
  const char* artists[] = {"ABBA  ", "AC/DC ", "BLONDI", "CAN   "};
  for (uint32_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE(again.Goto(n).ok());
    EXPECT_EQ(std::get<std::string>(again.Get("ARTIST").value()), artists[n - 1]);
    // Record 1 was appended without a CATALOG and reads 0; the others were numbered 1 to 3, one
    // less than their record number.
    EXPECT_EQ(std::get<double>(again.Get("CATALOG").value()), n == 1 ? 0 : n - 1);
  }
}

}  // namespace
}  // namespace store
