#include "store/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "facilities/clock_testing.h"
#include "store/dbf_table.h"
#include "store/failing_file_system_testing.h"
#include "store/fault_points_testing.h"
#include "store/index_format.h"

namespace store {
namespace {

using facilities::Status;

const FieldSpec kFields[] = {
    {"ARTIST", 'C', 4, 0},
    {"TITLE", 'C', 3, 0},
    {"LENGTH", 'N', 7, 2},
};

class IndexTest : public ::testing::Test {
 protected:
  IndexTest() : fs_(facilities::NewMemoryFileSystem()), table_(*fs_, clock_) {
    EXPECT_TRUE(table_.Create("CD", kFields).ok());
    EXPECT_TRUE(table_.Open("CD").ok());
  }
  void Add(const std::string& artist, const std::string& title, double length) {
    ASSERT_TRUE(table_.AppendBlank().ok());
    ASSERT_TRUE(table_.Replace("ARTIST", artist).ok());
    ASSERT_TRUE(table_.Replace("TITLE", title).ok());
    ASSERT_TRUE(table_.Replace("LENGTH", length).ok());
  }
  std::vector<uint32_t> Walk() {
    std::vector<uint32_t> seen;
    EXPECT_TRUE(table_.GoTop().ok());
    while (!table_.Eof()) {
      seen.push_back(table_.RecNo());
      EXPECT_TRUE(table_.Skip(1).ok());
    }
    return seen;
  }
  std::vector<uint32_t> Order(const std::string& expression) {
    EXPECT_TRUE(table_.BuildIndex("X", expression).ok());
    EXPECT_TRUE(table_.AttachIndex("X").ok());
    return Walk();
  }
  void Put(const std::string& name, std::vector<uint8_t> bytes) {
    ASSERT_TRUE(fs_->WriteAllAtomically(name, bytes).ok());
  }
  std::vector<uint8_t> Bytes(const std::string& name) { return fs_->ReadAll(name).value(); }

  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> fs_;
  DbfTable table_;
};

TEST_F(IndexTest, TextKeysCompareAtFullWidthSoAShorterArtistComesFirst) {
  Add("ABCD", "AAA", 0);
  Add("ABC", "ZZZ", 0);
  Add("ABC", "AAA", 0);
  Add("AB", "\xE9", 0);  // by character code: above every letter
  Add("AB", "Z", 0);
  EXPECT_EQ(Order("ARTIST + TITLE"), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
  EXPECT_EQ(Order("artist+title"), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
}

TEST_F(IndexTest, NumericKeysCompareByValueWithTiesInRecordOrder) {
  for (double v : {10.0, -2.5, 0.0, 9.99, -10.0, 10.0, 0.0}) Add("A", "B", v);
  ASSERT_TRUE(table_.AppendBlank().ok());  // blank: 0
  EXPECT_EQ(Order("LENGTH"), (std::vector<uint32_t>{5, 2, 3, 7, 8, 4, 1, 6}));
  EXPECT_EQ(Order("TITLE"), (std::vector<uint32_t>{8, 1, 2, 3, 4, 5, 6, 7}));  // blanks first
}

TEST_F(IndexTest, BadKeysAreRefused) {
  for (const char* bad : {"", "NOPE", "ARTIST + LENGTH", "ARTIST +", "LENGTH + LENGTH"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(table_.BuildIndex("X", bad).kind(), Status::Kind::kInvalidInput);
  }
  EXPECT_FALSE(fs_->Exists("X.NTX"));
}

TEST_F(IndexTest, EmptyTableGivesAnIndexListingNoRecord) {
  EXPECT_TRUE(Order("ARTIST + TITLE").empty());
  EXPECT_TRUE(table_.Eof());
  auto contents = ReadIndexFile(*fs_, "X.NTX", 0);
  ASSERT_TRUE(contents.ok());
  EXPECT_TRUE(contents->order.empty());
}

TEST_F(IndexTest, UntrustworthyFilesAreRebuiltFromTheirKeyWhenAttached) {
  Add("C", "", 3);
  Add("A", "", 1);
  Add("B", "", 2);
  ASSERT_TRUE(table_.BuildIndex("CD_ART", "ARTIST + TITLE").ok());
  const std::vector<uint8_t> good = Bytes("CD_ART.NTX");
  std::vector<uint8_t> flipped = good;
  flipped.back() ^= 1;
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  std::vector<uint8_t> foreign(good.size(), 0x5A);
  // A well-formed file that lists record 4 of a table of 3: built over a
  // longer table.
  Add("D", "", 4);
  ASSERT_TRUE(table_.BuildIndex("CD_ART", "ARTIST + TITLE").ok());
  std::vector<uint8_t> too_many = Bytes("CD_ART.NTX");
  ASSERT_TRUE(table_.Goto(4).ok());
  ASSERT_TRUE(table_.MarkDeleted().ok());
  ASSERT_TRUE(table_.Pack().ok());
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"flipped bit", flipped},       {"cut off", cut},   {"another format", foreign},
      {"too many records", too_many}, {"empty file", {}},
  };
  // What the file no longer tells (another format, an empty file) comes
  // from the keys the table was given.
  const IndexSpec keys[] = {{"cd_art", "ARTIST + TITLE"}};
  table_.SetIndexKeys(keys);
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    Put("CD_ART.NTX", bytes);
    EXPECT_EQ(ReadIndexFile(*fs_, "CD_ART.NTX", 3).status().kind(), Status::Kind::kCorrupt);
    ASSERT_TRUE(table_.AttachIndex("CD_ART").ok());
    EXPECT_EQ(Walk(), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(Bytes("CD_ART.NTX"), good);  // written again from the table
  }
  // A damaged file whose key is known neither from itself nor from the keys given.
  Put("OTHER.NTX", foreign);
  EXPECT_EQ(table_.AttachIndex("OTHER").kind(), Status::Kind::kCorrupt);
  EXPECT_FALSE(table_.has_index());
  EXPECT_EQ(table_.AttachIndex("MISSING").kind(), Status::Kind::kNotFound);
}

TEST_F(IndexTest, DamagedFileWithAReadableHeaderIsRebuiltFromItsOwnKey) {
  Add("B", "X", 1);
  Add("A", "Y", 2);
  ASSERT_TRUE(table_.BuildIndex("BYLEN", "LENGTH").ok());
  std::vector<uint8_t> bytes = Bytes("BYLEN.NTX");
  bytes[bytes.size() - 1] ^= 0xFF;
  Put("BYLEN.NTX", bytes);
  ASSERT_TRUE(table_.AttachIndex("BYLEN").ok());
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(IndexTest, StaleButSoundFileIsKeptAsItIs) {
  // After records are added or the table is sorted, an index leads to the
  // old order until it is rebuilt; that is not damage.
  Add("B", "", 0);
  Add("A", "", 0);
  ASSERT_TRUE(table_.BuildIndex("CD_ART", "ARTIST").ok());
  Add("0", "", 0);
  ASSERT_TRUE(table_.AttachIndex("CD_ART").ok());
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{2, 1}));
  ASSERT_TRUE(table_.RebuildAttached().ok());
  EXPECT_EQ(Walk(), (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(IndexTest, MovingInIndexOrder) {
  for (const char* a : {"D", "B", "C", "A"}) Add(a, "", 0);
  ASSERT_TRUE(table_.BuildIndex("CD_ART", "ARTIST").ok());
  ASSERT_TRUE(table_.AttachIndex("CD_ART").ok());
  EXPECT_EQ(table_.RecNo(), 4u);  // attaching goes to the first in its order
  ASSERT_TRUE(table_.GoBottom().ok());
  EXPECT_EQ(table_.RecNo(), 1u);
  ASSERT_TRUE(table_.Skip(1).ok());
  EXPECT_TRUE(table_.Eof());
  ASSERT_TRUE(table_.Skip(-1).ok());
  EXPECT_EQ(table_.RecNo(), 1u);
  ASSERT_TRUE(table_.Goto(3).ok());  // by number
  ASSERT_TRUE(table_.Skip(-1).ok());
  EXPECT_EQ(table_.RecNo(), 2u);
  ASSERT_TRUE(table_.Skip(-5).ok());
  EXPECT_TRUE(table_.Bof());
  EXPECT_EQ(table_.RecNo(), 4u);
}

TEST_F(IndexTest, AFileAttachedAgainUnchangedMovesAsReadAndOneChangedSinceIsCheckedAgain) {
  // 100 records, more than are read from the file at a time, with artists
  // out of order: record r's artist is (r * 37) % 100.
  std::vector<std::pair<std::string, uint32_t>> by_artist;
  for (uint32_t r = 1; r <= 100; ++r) {
    char artist[5];
    std::snprintf(artist, sizeof artist, "%04u", (r * 37) % 100);
    Add(artist, "", 0);
    by_artist.emplace_back(artist, r);
  }
  std::sort(by_artist.begin(), by_artist.end());
  std::vector<uint32_t> order;
  for (const auto& [artist, recno] : by_artist) order.push_back(recno);
  ASSERT_TRUE(table_.BuildIndex("CD_ART", "ARTIST").ok());
  const std::vector<uint8_t> good = Bytes("CD_ART.NTX");

  // Attached as written: every move as over the order read whole.
  ASSERT_TRUE(table_.AttachIndex("CD_ART").ok());
  EXPECT_EQ(Walk(), order);
  std::vector<uint32_t> back;
  ASSERT_TRUE(table_.GoBottom().ok());
  while (!table_.Bof()) {
    back.push_back(table_.RecNo());
    ASSERT_TRUE(table_.Skip(-1).ok());
  }
  EXPECT_EQ(back, std::vector<uint32_t>(order.rbegin(), order.rend()));
  ASSERT_TRUE(table_.Goto(order[70]).ok());  // by number, then on in the order
  ASSERT_TRUE(table_.Skip(-30).ok());
  EXPECT_EQ(table_.RecNo(), order[40]);
  EXPECT_EQ(table_.AttachedKeyLeads().size(), 100u);

  // A key byte changed in place (the same size and inode): the checksum
  // no longer matches, so the file is rebuilt when attached.
  {
    auto file = fs_->Open("CD_ART.NTX", facilities::OpenMode::kReadWrite);
    ASSERT_TRUE(file.ok());
    const uint8_t changed = good.back() ^ 1;
    ASSERT_TRUE(file.value()->WriteAt(good.size() - 1, std::span(&changed, 1)).ok());
  }
  ASSERT_TRUE(table_.AttachIndex("CD_ART").ok());
  EXPECT_EQ(Walk(), order);
  EXPECT_EQ(Bytes("CD_ART.NTX"), good);

  // Replaced by a sound file of another order (built by another table):
  // that order is read.
  DbfTable other(*fs_, clock_);
  ASSERT_TRUE(other.Open("CD").ok());
  ASSERT_TRUE(other.BuildIndex("CD_ART", "LENGTH").ok());
  ASSERT_TRUE(table_.AttachIndex("CD_ART").ok());
  std::vector<uint32_t> by_number(100);
  for (uint32_t r = 0; r < 100; ++r) by_number[r] = r + 1;
  EXPECT_EQ(Walk(), by_number);
}

TEST_F(IndexTest, FailedBuildLeavesTheOldFile) {
  Add("B", "", 0);
  Add("A", "", 0);
  ASSERT_TRUE(table_.BuildIndex("CD_ART", "ARTIST").ok());
  const std::vector<uint8_t> before = Bytes("CD_ART.NTX");
  Add("C", "", 0);
  table_.CloseAll();
  testing::FailingFileSystem failing(*fs_);
  DbfTable t(failing, clock_);
  testing::ForEachFaultPoint([&](testing::FaultPoint& point) {
    ASSERT_TRUE(t.Open("CD").ok());
    failing.FailAt(point.n);
    Status s = t.BuildIndex("CD_ART", "ARTIST");
    failing.FailAt(0);
    t.CloseAll();
    point.met = !s.ok();
    if (s.ok()) return;
    EXPECT_EQ(Bytes("CD_ART.NTX"), before);
    EXPECT_EQ(fs_->List().value(), (std::vector<std::string>{"CD.DBF", "CD_ART.NTX"}));
  });
  EXPECT_NE(Bytes("CD_ART.NTX"), before);
}

TEST(Crc32Test, KnownValue) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())), 0xCBF43926u);
}

TEST(Crc32Test, LongInputsAgreeWithTheValueBuiltByteByByte) {
  // Long pieces go through the processor's carry-less multiply where it has
  // one; one byte at a time always goes through the tables.
  std::vector<uint8_t> data(5000);
  uint32_t seed = 12345;
  for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t length : {0, 15, 63, 64, 65, 79, 80, 127, 128, 129, 200, 1000, 4096, 5000}) {
    SCOPED_TRACE(length);
    uint32_t by_byte = 0;
    for (size_t i = 0; i < length; ++i) by_byte = Crc32(std::span(data.data() + i, 1), by_byte);
    EXPECT_EQ(Crc32(std::span(data.data(), length)), by_byte);
    // Chained in two uneven pieces.
    const size_t half = length / 3;
    EXPECT_EQ(Crc32(std::span(data.data() + half, length - half), Crc32(std::span(data.data(), half))),
              by_byte);
  }
}

}  // namespace
}  // namespace store
