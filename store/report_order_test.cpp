#include "store/report_order.h"

#include <gtest/gtest.h>

#include <set>

#include "facilities/clock_testing.h"
#include "facilities/status_testing.h"
#include "store/catalogue_names.h"
#include "store/catalogue_testing.h"
#include "store/format/dbf_format.h"

namespace store {
namespace {

// The records of the open table in the order of the index a report builds
// for `order`, as a report walks it: from the top, stepping over records
// marked deleted.
std::vector<uint32_t> RecordsByReportIndex(DbfTable& table, const ReportOrder& order) {
  std::vector<uint32_t> out;
  EXPECT_OK(table.BuildIndex(kReportIndex, order.index_key));
  EXPECT_OK(table.AttachIndex(kReportIndex));
  EXPECT_OK(table.GoTop());
  while (!table.Eof()) {
    if (!table.IsDeleted()) out.push_back(table.RecNo());
    if (!table.Skip(1).ok()) break;
  }
  table.DetachIndex();
  return out;
}

// Overwrites the stored bytes of field `name` of record `recno` in CD.DBF,
// as another program may have written them.
void PutStoredBytes(facilities::FileSystem& fs, facilities::Clock& clock, uint32_t recno,
                    std::string_view name, std::string_view bytes) {
  int offset = -1;
  {
    DbfTable table(fs, clock);
    ASSERT_OK(table.Open("CD"));
    for (const Field& f : table.fields()) {
      if (f.name == name) {
        ASSERT_EQ(static_cast<size_t>(f.width), bytes.size());
        offset = f.offset;
      }
    }
  }
  ASSERT_GE(offset, 0);
  auto file = fs.ReadAll("CD.DBF");
  ASSERT_OK(file.status());
  std::vector<uint8_t> image = *file;
  const size_t header = image[dbf::kHeaderLengthOffset] | image[dbf::kHeaderLengthOffset + 1] << 8;
  const size_t length = image[dbf::kRecordLengthOffset] | image[dbf::kRecordLengthOffset + 1] << 8;
  std::copy(bytes.begin(), bytes.end(), image.begin() + header + (recno - 1) * length + offset);
  ASSERT_OK(fs.WriteAllAtomically("CD.DBF", image));
}

// The index a report builds and the sort an export makes list the same
// CDs in the same order, for every order, over records that tell the ways
// of ordering apart: letter case and a CP437 letter (by character code),
// blanks, ties in every field (record order), a second key part deciding,
// a count of songs as right-aligned text (2 and 9 before 10) and one stored
// left-aligned by another program, catalog numbers and prices by value (a
// negative one first, 9 before 10 before 100), dates of purchase as text
// (the month first), short release years, and a record marked deleted.
TEST(ReportOrderTest, TheReportIndexAndTheExportSortAgreeOnEveryOrder) {
  auto fs = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  testing::TestCatalogue catalogue(*fs);
  catalogue.Create();
  struct Cd {
    const char* artist;
    const char* title;
    const char* type;
    double catalog;
    const char* release;
    double songs;
    const char* purchase;
    double price;
    const char* format;
    const char* label;
  };
  const Cd cds[] = {
      {"abba", "Waterloo", "pop", 10, "1974", 10, "04/06/74", 9.5, "AAD", "Polar"},
      {"ABBA", "Arrival", "POP", 9, "1976", 9, "12/01/90", 15, "ADD", "Polar"},
      {"", "", "", 0, "", 0, "", 0, "", ""},
      {"ABBA", "Arrival", "POP", 9, "1976", 9, "12/01/90", 15, "ADD", "Polar"},
      {"MOT\x94RHEAD", "Ace of Spades", "Rock", 100, "80", 2, "01/05/99", 2, "DDD", "Bronze"},
      {"Zappa", "Apostrophe", "rock", -5, "1974", 50, "1/5/99", 10.25, "ddd", "DiscReet"},
      {"AAA", "Marked deleted", "A", 1, "1", 1, "01/01/01", 1, "A", "A"},
      {"ABBA", "Voulez-Vous", "Pop", 1000000000, "1979", 10, "05/01/90", 99.99, "", "Polar"},
      {"Bowie", "Low", "rock", 11, "1977", 10, "  /  /  ", 0.5, "ADD", "RCA"},
      {"Zappa", "Hot Rats", "Jazz", 12, "1969", 7, "10/10/69", 9.5, "AAD", "Bizarre"},
  };
  for (const Cd& cd : cds) {
    catalogue.AddRecord({{"ARTIST", std::string(cd.artist)},
                         {"TITLE", std::string(cd.title)},
                         {"TYPE", std::string(cd.type)},
                         {"CATALOG", cd.catalog},
                         {"RELEASE", std::string(cd.release)},
                         {"NO_OF_TRAK", cd.songs},
                         {"PURCHASE", std::string(cd.purchase)},
                         {"PRICE", cd.price},
                         {"FORMAT", std::string(cd.format)},
                         {"LABEL", std::string(cd.label)}});
  }
  // Seven songs, written as "7 " rather than " 7": still before 10.
  PutStoredBytes(*fs, clock, 10, "NO_OF_TRAK", "7 ");
  {
    DbfTable table(*fs, clock);
    ASSERT_OK(table.Open("CD"));
    ASSERT_OK(table.Goto(7));
    ASSERT_OK(table.MarkDeleted());
  }

  DbfTable table(*fs, clock);
  ASSERT_OK(table.Open("CD"));
  ASSERT_EQ(ReportOrders().size(), 10u);
  std::set<std::vector<uint32_t>> seen;
  for (const ReportOrder& order : ReportOrders()) {
    SCOPED_TRACE(std::string(order.name) + ": " + std::string(order.index_key));
    auto sorted = RecordsInOrder(table, order);
    ASSERT_OK(sorted.status());
    EXPECT_EQ(RecordsByReportIndex(table, order), *sorted);
    EXPECT_EQ(sorted->size(), 9u);
    seen.insert(*sorted);
  }
  // Each order lists these CDs differently, so no order can pass for another.
  EXPECT_EQ(seen.size(), 10u);
}

}  // namespace
}  // namespace store
