// The difference of two catalogues: whole records first, then catalog
// number with artist and title; duplicates one by one.
#include "store/history/catalogue_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/format/dbf_format.h"
#include "store/history/history_testing.h"

namespace store::history {
namespace {

using testing::Cd;
using ::testing::ElementsAre;
using ::testing::Field;
using testing::Table;

// Joins catalog number and title, so that one expected string shows both which CD is listed and in
// what place.
std::vector<std::string> Titles(const std::vector<CdName>& cds) {
  std::vector<std::string> titles;
  for (const CdName& cd : cds) titles.push_back(cd.catalog + " " + cd.title);
  return titles;
}

// The new table holds its CDs in another order, so nothing here can pass by comparing records at
// equal positions. GOLD moves from record 0 to 1 and is the one unchanged CD.
TEST(CatalogueDiff, RemovedAddedAndChangedWithTheFieldsThatDiffer) {
  CatalogueTable old_table = Table({{"ABBA", "GOLD", 3, "POLAR"},
                                    {"CAN", "TAGO MAGO", 1, "UNITED"},
                                    {"NICO", "CHELSEA GIRL", 2, "VERVE", 9.5},
                                    {"ZAPPA", "HOT RATS", 4}});
  CatalogueTable new_table = Table({{"NICO", "CHELSEA GIRL", 2, "POLYDOR", 12},
                                    {"ABBA", "GOLD", 3, "POLAR"},
                                    {"ABBA", "ARRIVAL", 5},
                                    {"CAN", "TAGO MAGO", 11, "UNITED"}});
  CatalogueDiff diff = DiffCatalogues(old_table, new_table);
  EXPECT_EQ(diff.unchanged, 1u);
  // A new catalog number is another CD: removed under the old, added under the new.
  EXPECT_THAT(Titles(diff.removed), ElementsAre("1 TAGO MAGO", "4 HOT RATS"));
  // Checks the numeric order as well: as text, "11" would come before "5".
  EXPECT_THAT(Titles(diff.added), ElementsAre("5 ARRIVAL", "11 TAGO MAGO"));
  ASSERT_EQ(diff.changed.size(), 1u);
  // Each side's record number counts in its own table: CHELSEA GIRL is record 2 of the old and 0
  // of the new.
  EXPECT_EQ(diff.changed[0].old_cd.record, 2u);
  EXPECT_EQ(diff.changed[0].new_cd.record, 0u);
  // The prices are the text stored in the table, so 9.5 appears as "9.50" and 12 as "12.00".
  EXPECT_THAT(diff.changed[0].fields,
              ElementsAre(FieldChange{"LABEL", "VERVE", "POLYDOR"}, FieldChange{"PRICE", "9.50", "12.00"}));
  EXPECT_TRUE(DiffCatalogues(new_table, new_table).empty());
}

// In the whole-record pass new record 0 takes old 0, and new 2 takes old 3. New 3 then finds old 3
// already taken and stays unpaired, although its bytes are the same.
TEST(CatalogueDiff, DuplicatesPairOffOneByOne) {
  CatalogueTable old_table = Table(
      {{"ABBA", "GOLD", 1}, {"ABBA", "GOLD", 1}, {"ABBA", "GOLD", 1, "X"}, {"CAN", "EGE BAMYASI", 2, "A"}});
  CatalogueTable new_table = Table({{"ABBA", "GOLD", 1},
                                    {"ABBA", "GOLD", 1, "Y"},
                                    {"CAN", "EGE BAMYASI", 2, "A"},
                                    {"CAN", "EGE BAMYASI", 2, "A"}});
  CatalogueDiff diff = DiffCatalogues(old_table, new_table);
  // One of the two identical GOLDs is whole in both; the other pairs, by
  // catalog number, artist and title, with the first GOLD left (Y); the
  // GOLD of label X is then removed, and the second EGE BAMYASI is new.
  EXPECT_EQ(diff.unchanged, 2u);
  ASSERT_EQ(diff.changed.size(), 1u);
  // Old record 0 is taken, so the chain for this name goes on to record 1, which comes before
  // record 2 with label X.
  EXPECT_EQ(diff.changed[0].old_cd.record, 1u);
  EXPECT_EQ(diff.changed[0].new_cd.record, 1u);
  EXPECT_THAT(diff.changed[0].fields, ElementsAre(FieldChange{"LABEL", "", "Y"}));
  EXPECT_THAT(diff.removed, ElementsAre(Field(&CdName::record, 2u)));
  EXPECT_THAT(diff.added, ElementsAre(Field(&CdName::record, 3u)));
}

TEST(CatalogueDiff, DeletedRecordsAreNoCdsAndOtherLayoutsCompareByValue) {
  std::vector<uint8_t> bytes = testing::TableBytes({{"ABBA", "GOLD", 1}, {"CAN", "TAGO MAGO", 2}});
  auto header = ParseTableHeader(bytes, bytes.size());
  ASSERT_TRUE(header.ok());
  // Sets the deleted flag of record 1, TAGO MAGO: the records start after the header, and the flag
  // is the first byte of each.
  bytes[header->header_length + header->record_length] = dbf::kDeleted;
  auto with_deleted = CatalogueTable::FromTableBytes(bytes);
  ASSERT_TRUE(with_deleted.ok());
  EXPECT_EQ(with_deleted->CdCount(), 1u);
  CatalogueDiff diff = DiffCatalogues(with_deleted.value(), Table({{"ABBA", "GOLD", 1}}));
  // The deleted TAGO MAGO must not show up as removed, though the new table has no such CD.
  EXPECT_TRUE(diff.empty());
  EXPECT_EQ(diff.unchanged, 1u);

  // The same CDs in a table whose ARTIST is wider and that has a field more.
  auto fs = facilities::NewMemoryFileSystem();
  std::vector<FieldSpec> fields = CatalogueFields();
  // The wider ARTIST changes the record length and differs from the usual field, so the records
  // can't be compared as bytes and the comparison goes by field values.
  fields[0].width += 10;
  // NOTE is never filled in, so it must not be reported as a change although the old table has no
  // such field.
  fields.push_back({"NOTE", 'C', 20, 0});
  facilities::testing::FixedClock clock;
  DbfTable wide(*fs, clock);
  ASSERT_TRUE(wide.Create("CD", fields).ok());
  ASSERT_TRUE(wide.Open("CD").ok());
  for (const Cd& cd : std::vector<Cd>{{"ABBA", "GOLD", 1}, {"CAN", "TAGO MAGO", 2, "UNITED"}}) {
    ASSERT_TRUE(wide.AppendBlank().ok());
    ASSERT_TRUE(wide.Replace("ARTIST", cd.artist).ok());
    ASSERT_TRUE(wide.Replace("TITLE", cd.title).ok());
    ASSERT_TRUE(wide.Replace("CATALOG", cd.catalog).ok());
    ASSERT_TRUE(wide.Replace("LABEL", cd.label).ok());
    ASSERT_TRUE(wide.Replace("PRICE", cd.price).ok());
  }
  wide.CloseAll();
  auto wide_table = CatalogueTable::FromTableBytes(fs->ReadAll("CD.DBF").value());
  ASSERT_TRUE(wide_table.ok()) << wide_table.status().ToString();
  CatalogueDiff across =
      DiffCatalogues(Table({{"ABBA", "GOLD", 1}, {"CAN", "TAGO MAGO", 2}}), wide_table.value());
  // GOLD counts as unchanged: the extra blanks after its artist are trimmed, and a blank NOTE
  // equals an absent one.
  EXPECT_EQ(across.unchanged, 1u);
  ASSERT_EQ(across.changed.size(), 1u);
  EXPECT_THAT(across.changed[0].fields, ElementsAre(FieldChange{"LABEL", "", "UNITED"}));
}

TEST(CatalogueTable, RefusesWhatIsNoArchiveOfACatalogue) {
  // None of these is an archive that expands to a table: no bytes at all, a few bytes that start
  // like a ZIP file, and a sound table that was never compressed.
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{'P', 'K', 3, 4, 0, 0},
                                     testing::TableBytes({{"ABBA", "GOLD", 1}})}) {
    EXPECT_FALSE(CatalogueTable::FromArchiveBytes(bytes).ok());
  }
  // This one expands without error, so the refusal has to come from the check of the expanded
  // bytes and not from the expansion.
  auto archive = store::archive::ImplodeBytes(std::vector<uint8_t>(5000, 'x'));
  ASSERT_TRUE(archive.ok());
  EXPECT_FALSE(CatalogueTable::FromArchiveBytes(archive.value()).ok()) << "an archive, but not of a table";
  // The accepted case shows that the refusals above are not simply the answer to every input.
  EXPECT_TRUE(CatalogueTable::FromArchiveBytes(testing::ArchiveBytes({{"ABBA", "GOLD", 1}})).ok());
}

}  // namespace
}  // namespace store::history
