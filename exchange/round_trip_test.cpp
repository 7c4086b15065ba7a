// Shelf numbers after a round trip and an import: the record form proposes
// the last record's catalog number plus one, so an export must give back
// the record order, and imported Discogs rows must end on the highest
// number.
#include <gtest/gtest.h>

#include "exchange/export.h"
#include "exchange/import.h"
#include "facilities/keys.h"
#include "facilities/status_testing.h"
#include "records/add.h"
#include "ui/action_context_testing.h"

namespace exchange {
namespace {

namespace k = facilities::keys;

// The catalog number the record form proposes: that of the CD that Esc
// on the empty form stores.
double Proposal(ui::testing::TestActions& t) {
  const uint32_t before = t.catalogue.Count();
  t.terminal.Type({k::kEsc, 'N'});
  records::AddRecords(t.ctx);
  EXPECT_EQ(t.catalogue.Count(), before + 1);
  return t.catalogue.Number(before + 1, "CATALOG");
}

std::string ExportOf(ui::testing::TestActions& t) {
  store::DbfTable table(*t.fs, t.clock);
  EXPECT_OK(table.Open("CD"));
  std::string csv;
  EXPECT_OK(ExportCatalogue(table, store::RecordOrder(), ExportFormat::kCsv, csv));
  return csv;
}

ImportSummary ImportInto(ui::testing::TestActions& t, std::string_view csv) {
  store::DbfTable table(*t.fs, t.clock);
  EXPECT_OK(table.Open("CD"));
  auto summary = ImportCsv(csv, table, true);
  EXPECT_OK(summary.status());
  return summary.ok() ? *summary : ImportSummary{};
}

std::vector<double> Catalogs(ui::testing::TestActions& t) {
  std::vector<double> out;
  for (uint32_t recno = 1; recno <= t.catalogue.Count(); ++recno)
    out.push_back(t.catalogue.Number(recno, "CATALOG"));
  return out;
}

// Exported in artist order, a catalogue imported into an empty folder had
// some CD from the middle of the numbering last, and the form proposed
// numbers that existed.
TEST(RoundTripTest, TheDefaultExportImportedIntoAnEmptyFolderKeepsRecordOrderAndTheProposal) {
  ui::testing::TestActions original;
  original.catalogue.Create();
  const std::vector<double> numbers = {12, 3, 40, 7, 25};
  const char* artists[] = {"CREAM", "ABBA", "ZAPPA", "MOTORHEAD", "BJORK"};
  for (size_t i = 0; i < numbers.size(); ++i) {
    original.catalogue.AddCd(artists[i], "TITLE " + std::to_string(i), {{"SONG", 3.45}}, numbers[i]);
  }
  const std::string csv = ExportOf(original);

  ui::testing::TestActions copy;
  copy.catalogue.Create();
  ImportSummary summary = ImportInto(copy, csv);
  ASSERT_TRUE(summary.ok()) << ErrorText(summary);
  EXPECT_EQ(Catalogs(copy), numbers);
  for (uint32_t recno = 1; recno <= numbers.size(); ++recno) {
    EXPECT_EQ(copy.catalogue.Text(recno, "ARTIST"), original.catalogue.Text(recno, "ARTIST"));
  }
  EXPECT_EQ(ExportOf(copy), csv);
  EXPECT_EQ(Proposal(copy), 26);
  EXPECT_EQ(Proposal(original), 26);
}

TEST(RoundTripTest, DiscogsRowsAreNumberedFromTheHighestSoTheProposalFollowsThem) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  for (double catalog : {5.0, 1203.0, 17.0, 40.0}) t.catalogue.AddCd("CD", "", {}, catalog);
  const std::string discogs =
      "Catalog#,Artist,Title,Label,Format,Rating,Released,release_id,CollectionFolder,Date Added\n"
      "A 1,One,First,Label,CD,,1999,1,Uncategorized,2020-01-02 03:04:05\n"
      "A 2,Two,Second,Label,CD,,2001,2,Uncategorized,2020-01-03 03:04:05\n"
      "A 3,Three,Third,Label,CD,,2003,3,Uncategorized,2020-01-04 03:04:05\n";
  ImportSummary summary = ImportInto(t, discogs);
  ASSERT_TRUE(summary.ok()) << ErrorText(summary);
  EXPECT_EQ(summary.first_catalog, 1204);
  EXPECT_EQ(summary.last_catalog, 1206);
  EXPECT_EQ(Catalogs(t), (std::vector<double>{5, 1203, 17, 40, 1204, 1205, 1206}));
  EXPECT_EQ(Proposal(t), 1204 + 3);
}

}  // namespace
}  // namespace exchange
