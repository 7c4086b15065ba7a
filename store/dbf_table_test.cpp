/*
 * Runs a DbfTable against real file images and checks both what it reports and the raw bytes it
 * leaves behind. A fixture joins a fixed clock, an in-memory file system and one table; its
 * helpers fill records through the table, while Bytes and Put reach past it to the file. Tests
 * close and reopen the table where a result must come from the file and not from the open object.
 * Failure tests wrap the same memory files in a failing file system, so the true contents can
 * still be compared. The last test works in a real directory, where a child process is killed
 * while writing and the parent reads what it left.
 */
#include "store/dbf_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "facilities/clock_testing.h"
#include "facilities/kill_testing.h"
#include "store/archive/table_check.h"
#include "store/failing_file_system_testing.h"
#include "store/fault_points_testing.h"
#include "store/format/dbf_format.h"

namespace store {
namespace {

using facilities::Status;
using facilities::Value;

// A record of this table takes 1 + 6 + 4 + 5 = 16 bytes, the first being the deletion mark. Tests
// below depend on these widths and on this field order when they compute offsets.
const FieldSpec kSmall[] = {
    {"ARTIST", 'C', 6, 0},
    {"CATALOG", 'N', 4, 0},
    {"PRICE", 'N', 5, 2},
};

// Each test gets a new instance, so files and table position do not carry over from one test to
// the next.
class DbfTableTest : public ::testing::Test {
 protected:
  DbfTableTest() : fs_(facilities::NewMemoryFileSystem()), table_(*fs_, clock_) {}

  // An ASSERT that fails in here leaves only the helper; the calling test carries on, with the
  // failure recorded.
  void CreateSmall() {
    ASSERT_TRUE(table_.Create("CD", kSmall).ok());
    ASSERT_TRUE(table_.Open("CD").ok());
  }
  // Appends a record with the given artist and catalog number.
  void Add(const std::string& artist, double catalog) {
    // The append moves to the new record, which is the one both Replace calls then fill. PRICE is
    // left as blanks and reads as 0.
    ASSERT_TRUE(table_.AppendBlank().ok());
    ASSERT_TRUE(table_.Replace("ARTIST", artist).ok());
    ASSERT_TRUE(table_.Replace("CATALOG", catalog).ok());
  }
  // Gives the full field width, trailing blanks included, so expected texts are padded: "U2" comes
  // back as "U2    ". A failed read is recorded and gives an empty string so that the test can go
  // on.
  std::string Text(const char* field) {
    auto v = table_.Get(field);
    EXPECT_TRUE(v.ok()) << v.status().ToString();
    return v.ok() ? std::get<std::string>(v.value()) : "";
  }
  // After a failed read -1 is returned, which is not a value these tests expect, so the comparison
  // fails as well.
  double Number(const char* field) {
    auto v = table_.Get(field);
    EXPECT_TRUE(v.ok()) << v.status().ToString();
    return v.ok() ? std::get<double>(v.value()) : -1;
  }
  std::vector<uint8_t> Bytes(const std::string& name) { return fs_->ReadAll(name).value(); }
  // Replaces the whole file without telling the table; tests open the table again afterwards so
  // that it reads the new header.
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(fs_->WriteAllAtomically(name, bytes).ok());
  }
  // Record numbers visited from the top in the current order.
  std::vector<uint32_t> Walk() {
    // Leaves the table at the end position, so a caller that wants a record afterwards must move
    // to it first.
    std::vector<uint32_t> seen;
    EXPECT_TRUE(table_.GoTop().ok());
    while (!table_.Eof()) {
      seen.push_back(table_.RecNo());
      EXPECT_TRUE(table_.Skip(1).ok());
    }
    return seen;
  }

  // The fixed day makes the update date in the header predictable: 2024 is stored as 124, years
  // since 1900.
  facilities::testing::FixedClock clock_{facilities::DateTime{2024, 5, 17}};
  std::unique_ptr<facilities::FileSystem> fs_;
  // Must stay declared after the clock and the file system: members are constructed in declaration
  // order and destroyed in reverse, and the table is built from both.
  DbfTable table_;
};

TEST_F(DbfTableTest, NewTableHasTheHeaderDescriptorsAndEndByte) {
  CreateSmall();
  Add("ABBA", 12);
  table_.CloseAll();
  std::vector<uint8_t> b = Bytes("CD.DBF");
  // The last 1 is the terminator byte that closes the field descriptors.
  const size_t header = dbf::kHeaderSize + 3 * dbf::kDescriptorSize + 1;
  const size_t record = 1 + 6 + 4 + 5;
  // One byte follows the last record: the end-of-file byte.
  ASSERT_EQ(b.size(), header + record + 1);
  EXPECT_EQ(b[dbf::kVersionOffset], 0x03);
  EXPECT_EQ(b[dbf::kUpdateYearOffset], 124);
  EXPECT_EQ(b[dbf::kUpdateMonthOffset], 5);
  EXPECT_EQ(b[dbf::kUpdateDayOffset], 17);
  EXPECT_EQ(b[dbf::kRecordCountOffset], 1);
  // Lengths are stored low byte first, so the second byte is shifted up by 8.
  EXPECT_EQ(b[dbf::kHeaderLengthOffset] | (b[dbf::kHeaderLengthOffset + 1] << 8), header);
  EXPECT_EQ(b[dbf::kRecordLengthOffset] | (b[dbf::kRecordLengthOffset + 1] << 8), record);
  const uint8_t* price = b.data() + dbf::kHeaderSize + 2 * dbf::kDescriptorSize;
  // The explicit length 6 keeps the zero after the name in the comparison; a plain C string would
  // stop before it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(price), 6), std::string("PRICE\0", 6));
  EXPECT_EQ(price[dbf::kFieldTypeOffset], 'N');
  EXPECT_EQ(price[dbf::kFieldWidthOffset], 5);
  EXPECT_EQ(price[dbf::kFieldDecimalsOffset], 2);
  EXPECT_EQ(b[header - 1], dbf::kHeaderTerminator);
  // The mark, then "ABBA  ", then "  12", then five blanks for the price that was not filled in.
  EXPECT_EQ(std::string(b.begin() + header, b.begin() + header + record), " ABBA    12     ");
  EXPECT_EQ(b.back(), dbf::kEndOfFile);
}

// The cases cover exact fits, rounding and overflow. 2.5 without decimals becomes 3, a half
// rounded away from zero; -0.001 rounds to zero and must lose its minus sign; 100 with two
// decimals needs six characters and is refused at width 5.
TEST(FormatNumberTest, RightAlignsWithFixedDecimalsAndRefusesWhatDoesNotFit) {
  struct Case {
    double value;
    int width, decimals;
    const char* text;  // nullptr: does not fit
  } cases[] = {
      {5032.30, 7, 2, "5032.30"},  // fifty songs of 99.99: the largest total time
      {3.45, 5, 2, " 3.45"},      {99.99, 5, 2, "99.99"}, {0, 5, 2, " 0.00"},   {-0.001, 5, 2, " 0.00"},
      {7, 10, 0, "         7"},   {2.5, 2, 0, " 3"},      {100, 5, 2, nullptr}, {12345, 4, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto text = FormatNumber(c.value, c.width, c.decimals);
    if (c.text == nullptr) {
      EXPECT_EQ(text.status().kind(), Status::Kind::kInvalidInput);
    } else {
      ASSERT_TRUE(text.ok());
      EXPECT_EQ(text.value(), c.text);
    }
  }
}

TEST_F(DbfTableTest, FieldsReadAndReplacedByNameInAnyCase) {
  CreateSmall();
  ASSERT_TRUE(table_.AppendBlank().ok());
  EXPECT_EQ(Text("artist"), "      ");
  EXPECT_EQ(Number("PRICE"), 0);  // blanks read as 0
  ASSERT_TRUE(table_.Replace("Artist", std::string("QUEEN AND BAND")).ok());
  EXPECT_EQ(Text("ARTIST"), "QUEEN ");  // cut to the width
  ASSERT_TRUE(table_.Replace("ARTIST", std::string("U2")).ok());
  EXPECT_EQ(Text("ARTIST"), "U2    ");  // filled with blanks
  ASSERT_TRUE(table_.Replace("PRICE", 12.5).ok());
  // Reopening shows that the price went into the file, and that the table name is matched in any
  // case.
  table_.CloseAll();
  ASSERT_TRUE(table_.Open("cd").ok());
  EXPECT_EQ(Number("PRICE"), 12.5);

  // Four refusals: an unknown name when reading and when writing, text for a numeric field, and
  // 100.00, which needs six characters where PRICE has five.
  EXPECT_EQ(table_.Get("SONG51").status().kind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(table_.Replace("SONG51", std::string("X")).kind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(table_.Replace("PRICE", std::string("1")).kind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(table_.Replace("PRICE", 100.0).kind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(Number("PRICE"), 12.5);  // a refused value changes nothing
}

TEST_F(DbfTableTest, TableWithFieldsInAnotherOrderIsReadByName) {
  const FieldSpec reversed[] = {{"PRICE", 'N', 5, 2}, {"CATALOG", 'N', 4, 0}, {"ARTIST", 'C', 6, 0}};
  std::vector<uint8_t> b = EmptyTableBytes(reversed, {}).value();
  // The empty image ends with the end byte, which has to come off before a record can follow the
  // header; it is put back after the record.
  b.pop_back();
  b[dbf::kRecordCountOffset] = 1;
  // Sixteen bytes: a blank as the mark, " 9.99", "  42" and "BEATLE", in the order of the reversed
  // descriptors.
  for (char ch : std::string("  9.99  42BEATLE")) b.push_back(static_cast<uint8_t>(ch));
  b.push_back(dbf::kEndOfFile);
  Put("CD.DBF", b);
  ASSERT_TRUE(table_.Open("CD").ok());
  EXPECT_EQ(Text("ARTIST"), "BEATLE");
  EXPECT_EQ(Number("CATALOG"), 42);
  EXPECT_EQ(Number("PRICE"), 9.99);
  ASSERT_TRUE(table_.Replace("CATALOG", 43.0).ok());
  table_.CloseAll();
  std::vector<uint8_t> after = Bytes("CD.DBF");
  // The last 17 bytes are the record and the end byte. Only the catalog number differs, so the
  // write landed at the offset this table's own descriptors give and not at that of kSmall.
  EXPECT_EQ(std::string(after.end() - 17, after.end()), "  9.99  43BEATLE\x1A");
}

TEST_F(DbfTableTest, EndPositionReadsBlankAndSkipMinusOneReachesTheLastRecord) {
  CreateSmall();
  EXPECT_TRUE(table_.Eof());  // empty table opens at the end position
  EXPECT_EQ(Number("CATALOG"), 0);
  EXPECT_EQ(Text("ARTIST"), "      ");
  ASSERT_TRUE(table_.GoBottom().ok());
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.Replace("ARTIST", std::string("X")).kind(), Status::Kind::kInvalidInput);

  Add("A", 1);
  Add("B", 2);
  Add("C", 3);
  // Adding left the table on record 3; opening again puts it on record 1.
  ASSERT_TRUE(table_.Open("CD").ok());
  EXPECT_EQ(table_.RecNo(), 1u);
  // A skip past the last record stops one place after it, at 4 for three records, however far it
  // was asked to go.
  ASSERT_TRUE(table_.Skip(5).ok());
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.RecNo(), 4u);
  EXPECT_EQ(Number("CATALOG"), 0);
  ASSERT_TRUE(table_.Skip(-1).ok());
  EXPECT_EQ(table_.RecNo(), 3u);
  EXPECT_EQ(Number("CATALOG"), 3);
  // Going back 7 from record 3 stops at record 1 and sets Bof, so the table still stands on a
  // readable record.
  ASSERT_TRUE(table_.Skip(-7).ok());
  EXPECT_EQ(table_.RecNo(), 1u);
  EXPECT_TRUE(table_.Bof());
  ASSERT_TRUE(table_.Goto(2).ok());
  EXPECT_EQ(Text("ARTIST"), "B     ");
  EXPECT_FALSE(table_.Goto(9).ok());
  EXPECT_EQ(table_.RecCount(), 3u);
}

TEST_F(DbfTableTest, PackRemovesMarkedRecordsRenumbersAndRebuildsTheAttachedIndex) {
  CreateSmall();
  // Artists run against the record numbers, so index order 4, 3, 2, 1 cannot be mistaken for
  // record order.
  for (auto [artist, cat] : {std::pair{"D", 1}, {"C", 2}, {"B", 3}, {"A", 4}}) Add(artist, cat);
  ASSERT_TRUE(table_.BuildIndex("BYART", "ARTIST").ok());
  ASSERT_TRUE(table_.AttachIndex("byart").ok());
  ASSERT_TRUE(table_.Goto(2).ok());
  ASSERT_TRUE(table_.MarkDeleted().ok());
  EXPECT_TRUE(table_.IsDeleted());
  EXPECT_EQ(table_.RecCount(), 4u);                        // marked records still count
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{4, 3, 2, 1}));  // marked records stay in an index
  // Record 2, "C", goes. D, B and A become records 1, 2 and 3, and by artist they are visited as
  // 3, 2, 1.
  ASSERT_TRUE(table_.Pack().ok());
  EXPECT_EQ(table_.RecCount(), 3u);
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{3, 2, 1}));
  ASSERT_TRUE(table_.Goto(2).ok());
  EXPECT_EQ(Text("ARTIST"), "B     ");
  // Attaching again after a reopen checks that the order still holds without the state kept by the
  // table that did the packing.
  table_.CloseAll();
  ASSERT_TRUE(table_.Open("CD").ok());
  ASSERT_TRUE(table_.AttachIndex("BYART").ok());
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(DbfTableTest, ZapKeepsTheFieldsAndRemovesEveryRecord) {
  CreateSmall();
  Add("A", 1);
  Add("B", 2);
  ASSERT_TRUE(table_.Zap().ok());
  EXPECT_EQ(table_.RecCount(), 0u);
  EXPECT_TRUE(table_.Eof());
  table_.CloseAll();
  std::vector<uint8_t> b = Bytes("CD.DBF");
  // The 2 stands for the header terminator and the end byte; no record bytes are left between
  // them.
  EXPECT_EQ(b.size(), dbf::kHeaderSize + 3 * dbf::kDescriptorSize + 2);
  ASSERT_TRUE(table_.Open("CD").ok());
  EXPECT_EQ(table_.fields().size(), 3u);
}

TEST_F(DbfTableTest, SortedCopyOrdersByOneFieldAndLeavesTheTableAlone) {
  CreateSmall();
  for (auto [artist, cat] : {std::pair{"X", 30}, {"Y", -2}, {"Z", 100}, {"W", 30}}) Add(artist, cat);
  std::vector<uint8_t> before = Bytes("CD.DBF");
  ASSERT_TRUE(table_.SortedCopy("cdbsort", "CATALOG").ok());
  EXPECT_EQ(Bytes("CD.DBF"), before);
  ASSERT_TRUE(fs_->Exists("CDBSORT.DBF"));
  // A second table object reads the copy, so the first stays open on its own file.
  DbfTable sorted(*fs_, clock_);
  ASSERT_TRUE(sorted.Open("cdbsort").ok());
  std::string artists;
  while (!sorted.Eof()) {
    artists += std::get<std::string>(sorted.Get("ARTIST").value())[0];
    ASSERT_TRUE(sorted.Skip(1).ok());
  }
  // Y has -2, X and W both have 30, Z has 100. X comes before W because it is record 1 and W is
  // record 4.
  EXPECT_EQ(artists, "YXWZ");  // by value, equal numbers in record order
  EXPECT_EQ(table_.SortedCopy("X", "NOPE").kind(), Status::Kind::kInvalidInput);
}

TEST_F(DbfTableTest, ListFieldsWritesOneLinePerRecordAndEndsAtTheEndPosition) {
  CreateSmall();
  Add("ABBA", 7);
  Add("CREAM", 1234);
  ASSERT_TRUE(table_.Replace("PRICE", 9.5).ok());
  ASSERT_TRUE(table_.MarkDeleted().ok());
  // With false only the current record is listed, here the second; with true the listing starts
  // from the first record, wherever the table stands.
  auto one = table_.ListFields(false);
  ASSERT_TRUE(one.ok());
  // The record number is right-aligned in seven places, then come a blank, the mark and each field
  // at its full width with a blank after it.
  EXPECT_EQ(one.value(), (std::vector<std::string>{"      2 *CREAM  1234  9.50 "}));
  auto all = table_.ListFields(true);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value(),
            (std::vector<std::string>{"      1  ABBA      7  0.00 ", "      2 *CREAM  1234  9.50 "}));
  EXPECT_TRUE(table_.Eof());
}

TEST_F(DbfTableTest, FileNamesMatchInAnyCaseAndNewFilesAreUpperCase) {
  ASSERT_TRUE(table_.Create("cd", kSmall).ok());
  EXPECT_TRUE(fs_->Exists("CD.DBF"));
  // A lower-case name on disk must still be found when "CD" is opened, and file_name() gives the
  // name as it is on disk.
  ASSERT_TRUE(fs_->Rename("CD.DBF", "cd.dbf").ok());
  ASSERT_TRUE(table_.Open("CD").ok());
  EXPECT_EQ(table_.file_name(), "cd.dbf");
  Add("A", 1);
  ASSERT_TRUE(table_.BuildIndex("temp", "ARTIST").ok());
  EXPECT_TRUE(fs_->Exists("TEMP.NTX"));
  ASSERT_TRUE(table_.AttachIndex("Temp").ok());
  // Exactly two files: adding a record wrote to cd.dbf and did not start a second, upper-case
  // table.
  EXPECT_EQ(fs_->List().value(), (std::vector<std::string>{"TEMP.NTX", "cd.dbf"}));
}

// The archive's check after an expansion reads headers with the same parser,
// so it refuses every table the store refuses.
TEST_F(DbfTableTest, DamagedTablesAreRefusedByStoreAndArchiveCheckAndLeftAsTheyAre) {
  CreateSmall();
  Add("A", 1);
  Add("B", 2);
  Add("C", 3);
  table_.CloseAll();
  const std::vector<uint8_t> good = Bytes("CD.DBF");
  const size_t first = dbf::kHeaderSize;  // the first descriptor
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"cut inside the header", [](auto& b) { b.resize(40); }},
      {"shorter than a header", [](auto& b) { b.resize(10); }},
      {"record length off", [](auto& b) { b[dbf::kRecordLengthOffset] += 1; }},
      {"header length too long", [&](auto& b) { b[dbf::kHeaderLengthOffset] = 200; }},
      {"header length too short", [&](auto& b) { b[dbf::kHeaderLengthOffset] -= 32; }},
      {"header length 32 more", [&](auto& b) { b[dbf::kHeaderLengthOffset] += 32; }},
      {"no terminator", [&](auto& b) { b[first + 3 * dbf::kDescriptorSize] = ' '; }},
      {"field named twice", [&](auto& b) { std::memcpy(&b[first + dbf::kDescriptorSize], "ARTIST\0", 7); }},
      {"unknown field type", [&](auto& b) { b[first + dbf::kFieldTypeOffset] = 'D'; }},
      {"name over 10 characters", [&](auto& b) { std::memset(&b[first], 'A', dbf::kFieldNameSize); }},
      {"memo table", [](auto& b) { b[dbf::kVersionOffset] = 0x83; }},
      {"numeric width too large",
       [&](auto& b) { b[first + dbf::kDescriptorSize + dbf::kFieldWidthOffset] = 40; }},
  };
  // A sound header here is 32 + 3 * 32 + 1 = 129 bytes. A length of 161 still lies within the
  // 178-byte file, so it has to be refused by comparing it with the descriptors, not with the file
  // size. Each case damages a new copy of the good image, so damages do not add up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    Put("CD.DBF", bad);
    Status s = table_.Open("CD");
    EXPECT_EQ(s.kind(), Status::Kind::kCorrupt) << s.ToString();
    // The message has to name the file, so that a user can tell which table is damaged.
    EXPECT_NE(s.message().find("CD.DBF"), std::string::npos);
    EXPECT_FALSE(table_.is_open());
    EXPECT_EQ(Bytes("CD.DBF"), bad);
    Status check = archive::CheckTableImage(bad, bad.size(), bad.back());
    EXPECT_EQ(check.kind(), Status::Kind::kCorrupt) << check.ToString();
  }
  // The undamaged image passes, so the refusals above come from the damage alone.
  EXPECT_TRUE(archive::CheckTableImage(good, good.size(), good.back()).ok());
  EXPECT_EQ(table_.Open("NOSUCH").kind(), Status::Kind::kNotFound);
  EXPECT_FALSE(fs_->Exists("NOSUCH.DBF"));
}

TEST_F(DbfTableTest, HeaderClaimingMoreRecordsReadsThoseThereAndTheNextWriteRepairsIt) {
  CreateSmall();
  Add("A", 1);
  Add("B", 2);
  Add("C", 3);
  table_.CloseAll();
  std::vector<uint8_t> b = Bytes("CD.DBF");
  // Takes off the end byte and 5 of the last record's 16 bytes, while the header still counts 3.
  b.resize(b.size() - 1 - 5);  // the writer died inside record 3
  Put("CD.DBF", b);
  ASSERT_TRUE(table_.Open("CD").ok());
  EXPECT_EQ(table_.RecCount(), 2u);
  ASSERT_TRUE(table_.GoBottom().ok());
  EXPECT_EQ(Text("ARTIST"), "B     ");
  EXPECT_EQ(Bytes("CD.DBF"), b);  // reading writes nothing
  // The new record takes the place of the partial one, so the count is 3 again and the remains of
  // "C" are gone.
  Add("D", 4);
  table_.CloseAll();
  ASSERT_TRUE(table_.Open("CD").ok());
  EXPECT_EQ(table_.RecCount(), 3u);
  ASSERT_TRUE(table_.GoBottom().ok());
  EXPECT_EQ(Text("ARTIST"), "D     ");
  EXPECT_EQ(Bytes("CD.DBF")[dbf::kRecordCountOffset], 3);
}

// The first write puts the records the file holds into the header's count
// and cuts off only a partial record: every whole record past a count too
// low stays a record, and the file's size matches its header again (the
// archive refuses to expand anything else at the next start).
TEST_F(DbfTableTest, FirstWriteLeavesExactlyTheCountedRecordsAndTheEndByte) {
  CreateSmall();
  Add("A", 1);
  Add("B", 2);
  Add("C", 3);
  table_.CloseAll();
  const std::vector<uint8_t> whole = Bytes("CD.DBF");
  const size_t record = 1 + 6 + 4 + 5;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t records;  // what the table holds afterwards
  } cases[] = {
      {"cut inside record 3", [](auto& b) { b.resize(b.size() - 1 - 5); }, 2},
      {"cut after record 3, no end byte", [](auto& b) { b.pop_back(); }, 3},
      {"append of record 3 never counted", [](auto& b) { b[dbf::kRecordCountOffset] = 2; }, 3},
      {"count 0 over three records", [](auto& b) { b[dbf::kRecordCountOffset] = 0; }, 3},
      {"count 1, record 3 cut",
       [](auto& b) {
         // The count is too low and the tail is cut as well. Records 1 and 2 are whole and 11
         // bytes of record 3 remain, so 2 is the answer, neither the header's 1 nor 3.
         b[dbf::kRecordCountOffset] = 1;
         b.resize(b.size() - 1 - 5);
       },
       2},
      {"count 1, record 3 starting with the end byte",
       [](auto& b) {
         // This is the mark byte of record 3. An end byte there ends the data, even though the
         // bytes of a whole record follow.
         b[dbf::kRecordCountOffset] = 1;
         b[b.size() - 1 - record] = dbf::kEndOfFile;
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = whole;
    c.damage(b);
    Put("CD.DBF", b);
    ASSERT_TRUE(table_.Open("CD").ok());
    // An in-place change to record 1 is enough to set the count and the size right; no append is
    // needed.
    ASSERT_TRUE(table_.Replace("CATALOG", 9.0).ok());
    table_.CloseAll();
    std::vector<uint8_t> after = Bytes("CD.DBF");
    const size_t header = after[dbf::kHeaderLengthOffset] | (after[dbf::kHeaderLengthOffset + 1] << 8);
    EXPECT_EQ(after[dbf::kRecordCountOffset], c.records);
    // For two records this is 129 + 32 + 1 = 162 bytes.
    EXPECT_EQ(after.size(), header + c.records * record + 1);
    EXPECT_EQ(after.back(), dbf::kEndOfFile);
    ASSERT_TRUE(table_.Open("CD").ok());
    EXPECT_EQ(Number("CATALOG"), 9);
    table_.CloseAll();
  }
}

TEST_F(DbfTableTest, FailedWritesLeaveTheFileAsItWas) {
  CreateSmall();
  Add("A", 1);
  Add("B", 2);
  // Gives Pack a record to remove, so that its success would change the file.
  ASSERT_TRUE(table_.MarkDeleted().ok());
  table_.CloseAll();
  // Wraps the fixture's file system, so Bytes and List on fs_ still see the real contents while
  // the table meets failures.
  testing::FailingFileSystem failing(*fs_);
  DbfTable t(failing, clock_);
  const std::vector<uint8_t> before = Bytes("CD.DBF");
  using Op = std::function<Status(DbfTable&)>;
  const std::pair<const char*, Op> ops[] = {
      {"append", [](DbfTable& x) { return x.AppendBlank(); }},
      {"pack", [](DbfTable& x) { return x.Pack(); }},
      {"zap", [](DbfTable& x) { return x.Zap(); }},
  };
  for (const auto& [what, op] : ops) {
    SCOPED_TRACE(what);
    // Each round restores the file, sets one failure point and runs the operation once, so a
    // single failure is tried at a different place each time.
    testing::ForEachFaultPoint([&](testing::FaultPoint& point) {
      Put("CD.DBF", before);
      ASSERT_TRUE(t.Open("CD").ok());
      failing.FailAt(point.n);
      Status s = op(t);
      // Read before FailAt is called again, and the failure is switched off before closing, so
      // that only the operation itself runs under it.
      bool fired = failing.fired();
      failing.FailAt(0);
      t.CloseAll();
      point.met = !s.ok();
      // When the operation succeeds the file has rightly changed, so there is nothing to compare
      // with the old bytes.
      if (s.ok()) return;
      // A failed operation must owe its failure to the point that was set, not to some other
      // error.
      EXPECT_TRUE(fired);
      EXPECT_EQ(Bytes("CD.DBF"), before);
      EXPECT_EQ(fs_->List().value(), std::vector<std::string>{"CD.DBF"});  // no temporary left
    });
  }
}

TEST_F(DbfTableTest, TableInAReadOnlyFolderReadsAndRefusesWrites) {
  CreateSmall();
  Add("A", 1);
  table_.CloseAll();
  const std::vector<uint8_t> before = Bytes("CD.DBF");
  testing::FailingFileSystem read_only(*fs_);
  read_only.SetReadOnly(true);
  DbfTable t(read_only, clock_);
  ASSERT_TRUE(t.Open("CD").ok());
  EXPECT_EQ(std::get<std::string>(t.Get("ARTIST").value()), "A     ");
  EXPECT_EQ(t.AppendBlank().kind(), Status::Kind::kIoError);
  EXPECT_EQ(t.Replace("ARTIST", std::string("B")).kind(), Status::Kind::kIoError);
  EXPECT_FALSE(t.Pack().ok());
  EXPECT_FALSE(t.BuildIndex("BYART", "ARTIST").ok());
  EXPECT_FALSE(t.Create("NEW", kSmall).ok());
  // The refused append must not be counted in memory either.
  EXPECT_EQ(t.RecCount(), 1u);
  EXPECT_EQ(Bytes("CD.DBF"), before);
  // Neither a new table, an index nor a temporary file may remain after the refusals.
  EXPECT_EQ(fs_->List().value(), std::vector<std::string>{"CD.DBF"});
}

TEST_F(DbfTableTest, CreateRefusesBadStructures) {
  // In turn: a name of 11 characters, an unsupported type, width 0, a numeric width of 21, two
  // names that differ only in case, and no fields.
  const std::vector<FieldSpec> bad[] = {
      {{"ELEVENCHARS", 'C', 5, 0}},
      {{"A", 'D', 8, 0}},
      {{"A", 'C', 0, 0}},
      {{"A", 'N', 21, 0}},
      {{"A", 'C', 5, 0}, {"a", 'C', 5, 0}},
      {},
  };
  for (const auto& fields : bad) {
    EXPECT_EQ(table_.Create("CD", fields).kind(), Status::Kind::kInvalidInput);
  }
  EXPECT_FALSE(fs_->Exists("CD.DBF"));
}

}  // namespace
}  // namespace store

namespace store {
namespace {

// "R" and the record number, the artist the writer gives each record.
std::string Mark(uint32_t n) {
  // "R", at most ten digits and the closing zero take 12 bytes, so the text is not cut here.
  // ARTIST holds six characters, enough up to R99999.
  char text[16];
  std::snprintf(text, sizeof text, "R%u", n);
  return text;
}

TEST(DbfTableCrashTest, WriterKilledAtAnyMomentLeavesEveryCompletedChange) {
  facilities::testing::FixedClock clock;
  const std::string dir = ::testing::TempDir() + "/dbf_crash";
  // Clears what an earlier run may have left; a failed ASSERT returns before the removal at the
  // end of the test.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the table and its file system before the first writer is started.
    auto fs = facilities::NewPosixFileSystem(dir);
    DbfTable setup(*fs, clock);
    ASSERT_TRUE(setup.Create("CD", kSmall).ok());
  }
  // Kept across rounds, so records from earlier rounds are checked again after later writers were
  // killed.
  std::vector<uint32_t> reported;  // records the writer finished, over every round
  for (int round = 0; round < 3; ++round) {
    // The writer: appends and fills records, telling the test after each.
    const int wanted = 200 + 37 * round;
    // The writer's loop has no end of its own: it runs until it is killed, and returns 1 only when
    // one of its own calls fails. The rounds wait for 200, 237 and 274 reports, so the kills come
    // at different table sizes.
    facilities::testing::Killed run = facilities::testing::ForkAndKill(
        [&](facilities::testing::ReportPipe& pipe) {
          auto fs = facilities::NewPosixFileSystem(dir);
          DbfTable t(*fs, clock);
          if (!t.Open("CD").ok()) return 1;
          while (true) {
            if (!t.AppendBlank().ok()) return 1;
            uint32_t n = t.RecNo();
            // The number is reported only after both fields are written, so a reported record must
            // be found complete. A record still being filled at the kill is never reported and may
            // be in any state.
            if (!t.Replace("ARTIST", Mark(n)).ok() || !t.Replace("CATALOG", double(n)).ok()) return 1;
            pipe.Say(std::to_string(n));
          }
        },
        {.reports = wanted});
    // Every record reported finished, those sent after the kill point too.
    ASSERT_GE(run.reports.size(), static_cast<size_t>(wanted));
    for (const std::string& line : run.reports) reported.push_back(static_cast<uint32_t>(std::stoul(line)));

    auto fs = facilities::NewPosixFileSystem(dir);
    DbfTable t(*fs, clock);
    ASSERT_TRUE(t.Open("CD").ok());
    // More records than reported are allowed, since the writer may have appended one and died
    // before telling of it.
    ASSERT_GE(t.RecCount(), reported.back());
    for (uint32_t r : reported) {
      ASSERT_TRUE(t.Goto(r).ok());
      ASSERT_EQ(std::get<double>(t.Get("CATALOG").value()), r);
      std::string artist = std::get<std::string>(t.Get("ARTIST").value());
      // Cuts the padding at the first blank. If the text fills the field there is none, and substr
      // then takes the whole of it.
      ASSERT_EQ(artist.substr(0, artist.find(' ')), Mark(r));
    }
    // The next write continues the table.
    ASSERT_TRUE(t.AppendBlank().ok());
    // This record is not in the reported list; the next round's writer continues with the number
    // after it.
    ASSERT_TRUE(t.Replace("CATALOG", double(t.RecNo())).ok());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace store
