// A table read as a stream of bytes gives the records the table store
// reads from a file of the same bytes, however the bytes are cut.
#include "store/table_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "facilities/clock_testing.h"
#include "facilities/file_system.h"
#include "facilities/status_testing.h"
#include "store/dbf_table.h"
#include "store/format/dbf_format.h"

namespace store {
namespace {

const FieldSpec kFields[] = {
    {"ARTIST", 'C', 6, 0},
    {"CATALOG", 'N', 5, 0},
};

// The records a stream hands on, as text: "ARTIST|CATALOG", "*" first for
// one marked deleted.
struct Streamed {
  facilities::Status status;
  std::vector<std::string> records;
};

Streamed Stream(const std::vector<uint8_t>& bytes, size_t piece) {
  Streamed out;
  TableStream stream(nullptr, [&out](uint32_t recno, std::span<const uint8_t> record) {
    EXPECT_EQ(recno, out.records.size() + 1);
    // The mark as the store reads it: only "*" marks a record deleted.
    std::string text(reinterpret_cast<const char*>(record.data()), record.size());
    text[0] = text[0] == '*' ? '*' : ' ';
    out.records.push_back(text);
    return facilities::Status::Ok();
  });
  for (size_t at = 0; at < bytes.size() && out.status.ok(); at += piece) {
    out.status = stream.Feed(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
  }
  if (out.status.ok()) out.status = stream.Finish();
  return out;
}

// The records the table store reads from a file of `bytes`, as the same text.
std::vector<std::string> Opened(const std::vector<uint8_t>& bytes) {
  auto fs = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  EXPECT_OK(fs->WriteAllAtomically("T.DBF", bytes));
  DbfTable table(*fs, clock);
  EXPECT_OK(table.Open("T"));
  std::vector<std::string> records;
  for (uint32_t recno = 1; recno <= table.RecCount(); ++recno) {
    EXPECT_OK(table.Goto(recno));
    std::string record(table.IsDeleted() ? "*" : " ");
    for (size_t f = 0; f < table.fields().size(); ++f) record += std::string(*table.FieldText(f));
    records.push_back(record);
  }
  return records;
}

TEST(TableStreamTest, GivesTheRecordsTheStoreReadsFromTheSameBytes) {
  auto fs = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  {
    DbfTable table(*fs, clock);
    ASSERT_OK(table.Create("T", kFields));
    ASSERT_OK(table.Open("T"));
    for (const char* artist : {"ABBA", "CREAM", "QUEEN"}) {
      ASSERT_OK(table.AppendBlank());
      ASSERT_OK(table.Replace("ARTIST", std::string(artist)));
    }
    ASSERT_OK(table.Goto(2));
    ASSERT_OK(table.MarkDeleted());
  }
  const std::vector<uint8_t> whole = *fs->ReadAll("T.DBF");
  const size_t length = 1 + 6 + 5;
  const size_t header = whole.size() - 1 - 3 * length;
  auto with_count = [&](uint32_t count) {
    std::vector<uint8_t> bytes = whole;
    PutRecordCount(bytes.data(), count);
    return bytes;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(whole.begin(), whole.begin() + size); };
  std::vector<uint8_t> past_count_end = with_count(1);    // two records past the count, then the end byte
  past_count_end[header + 2 * length] = dbf::kEndOfFile;  // the third record begins with the end byte
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"the whole file", whole},
      {"a count too low: the records after it are read", with_count(1)},
      {"a count too high: the whole records there are", with_count(7)},
      {"past the count, a record beginning with the end byte ends the table", past_count_end},
      {"within the count, such a record is a record",
       [&] {
         std::vector<uint8_t> bytes = whole;
         bytes[header + 2 * length] = dbf::kEndOfFile;
         return bytes;
       }()},
      {"without the end byte", cut(whole.size() - 1)},
      {"a partial record at the end is none", cut(header + 2 * length + 5)},
      {"no records", cut(header)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> opened = Opened(c.bytes);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(piece);
      Streamed streamed = Stream(c.bytes, piece);
      EXPECT_OK(streamed.status);
      EXPECT_EQ(streamed.records, opened);
    }
  }
  EXPECT_EQ(Opened(whole).size(), 3u);
  EXPECT_EQ(Opened(whole)[1][0], '*');
}

TEST(TableStreamTest, AHeaderTheStoreRefusesIsRefused) {
  auto fs = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  DbfTable table(*fs, clock);
  ASSERT_OK(table.Create("T", kFields));
  const std::vector<uint8_t> whole = *fs->ReadAll("T.DBF");
  // Ended inside the header.
  EXPECT_EQ(Stream(std::vector<uint8_t>(whole.begin(), whole.begin() + 40), 8).status.kind(),
            facilities::Status::Kind::kCorrupt);
  // A field of a type the store does not read.
  std::vector<uint8_t> memo = whole;
  memo[32 + 11] = 'M';
  EXPECT_EQ(Stream(memo, 4096).status.kind(), facilities::Status::Kind::kCorrupt);
  // The rule given for the fields.
  TableStream ruled(nullptr, [](uint32_t, std::span<const uint8_t>) { return facilities::Status::Ok(); });
  ruled.SetFieldRule([](std::span<const Field>) { return facilities::Status::Corrupt("not the catalogue"); });
  EXPECT_EQ(ruled.Feed(whole).message(), "not the catalogue");
}

}  // namespace
}  // namespace store
