/*
 * Checks that the catalogue's field list, the structure table generated from it, the field rule
 * and the index keys agree with one another. The field list is the source: it is turned into
 * FIELDS.DBF bytes, a table is created from those, and the result is compared with the list again.
 * Tables live in a memory file system under a fixed clock, and the shipped FIELDS.DBF alone is
 * read from the host's disk. A table is closed between writing and reopening, so that values are
 * seen to survive the file.
 */
#include "store/catalogue_structure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "facilities/clock_testing.h"
#include "store/catalogue_testing.h"

namespace store {
namespace {

const std::string kShipped = std::string(DISCOTEL_SOURCE_DIR) + "/data/FIELDS.DBF";

// A file that cannot be opened reads as no bytes, so a missing one shows up as a failed
// comparison.
std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(CatalogueStructureTest, ShippedStructureTableIsTheOneTheCodeGenerates) {
  auto generated = StructureTableBytes();
  ASSERT_TRUE(generated.ok());
  // With the variable set, the shipped file is replaced first and then compared. The temporary
  // stream closes at the end of its statement, so the bytes are on disk before they are read back.
  if (std::getenv("DISCOTEL_WRITE_FIELDS_DBF") != nullptr) {
    std::ofstream(kShipped, std::ios::binary)
        .write(reinterpret_cast<const char*>(generated->data()),
               static_cast<std::streamsize>(generated->size()));
  }
  EXPECT_EQ(ReadHostFile(kShipped), generated.value())
      << "data/FIELDS.DBF differs from the code; run store_tests with DISCOTEL_WRITE_FIELDS_DBF=1";
}

TEST(CatalogueStructureTest, TableCreatedFromTheStructureHasEveryCatalogueField) {
  auto fs = facilities::NewMemoryFileSystem();
  ASSERT_TRUE(fs->WriteAllAtomically("FIELDS.DBF", StructureTableBytes().value()).ok());
  facilities::testing::FixedClock clock;
  DbfTable table(*fs, clock);
  ASSERT_TRUE(table.CreateFrom("CD", *fs, "FIELDS").ok());
  ASSERT_TRUE(table.Open("cd").ok());
  EXPECT_EQ(table.RecCount(), 0u);
  ASSERT_EQ(table.fields().size(), 112u);
  const std::vector<FieldSpec>& expected = CatalogueFields();
  for (size_t i = 0; i < expected.size(); ++i) {
    const Field& f = table.fields()[i];
    EXPECT_EQ((FieldSpec{f.name, f.type, f.width, f.decimals}), expected[i]) << i;
  }
  const Field& last = table.fields().back();
  EXPECT_EQ(last.name, "MINSEC50");
  // One byte for the deleted flag and 2430 for the fields; a change to any single width moves this
  // number.
  EXPECT_EQ(last.offset + last.width, 2431);  // the record length, deleted flag included

  // Fifty songs of 99.99 each: the largest total time fits LENGTH exactly.
  ASSERT_TRUE(table.AppendBlank().ok());
  // Read as minutes and seconds, 99.99 is 99 * 60 + 99 = 6039 seconds. Fifty of them make 301950
  // seconds, which is 5032 minutes and 30 seconds.
  ASSERT_TRUE(table.Replace("LENGTH", 5032.30).ok());
  ASSERT_TRUE(table.Replace("MINSEC" + std::to_string(50), 99.99).ok());
  table.CloseAll();
  ASSERT_TRUE(table.Open("CD").ok());
  EXPECT_EQ(std::get<double>(table.Get("LENGTH").value()), 5032.30);
  EXPECT_EQ(std::get<double>(table.Get("MINSEC50").value()), 99.99);
}

TEST(CatalogueStructureTest, MissingOrWrongStructureTableCreatesNothing) {
  auto fs = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  DbfTable table(*fs, clock);
  EXPECT_EQ(table.CreateFrom("CD", *fs, "FIELDS").kind(), facilities::Status::Kind::kNotFound);
  // This one is a readable table but lacks the columns of a structure table, so the answer changes
  // from not found to corrupt.
  const FieldSpec not_structure[] = {{"NAME", 'C', 10, 0}};
  ASSERT_TRUE(table.Create("FIELDS", not_structure).ok());
  EXPECT_EQ(table.CreateFrom("CD", *fs, "FIELDS").kind(), facilities::Status::Kind::kCorrupt);
  // A structure record with an unknown type.
  ASSERT_TRUE(table.Create("FIELDS", StructureTableFields()).ok());
  ASSERT_TRUE(table.Open("FIELDS").ok());
  ASSERT_TRUE(table.AppendBlank().ok());
  ASSERT_TRUE(table.Replace("FIELD_NAME", std::string("WHEN")).ok());
  ASSERT_TRUE(table.Replace("FIELD_TYPE", std::string("D")).ok());
  ASSERT_TRUE(table.Replace("FIELD_LEN", 8.0).ok());
  table.CloseAll();
  EXPECT_EQ(table.CreateFrom("CD", *fs, "FIELDS").kind(), facilities::Status::Kind::kCorrupt);
  // Holds for all three refusals above: each has to come before CD.DBF is written.
  EXPECT_FALSE(fs->Exists("CD.DBF"));
}

// A table with one damaged field name opened, was packed, and its archive
// was then refused at the next start; the store now refuses it when it is
// opened or made, through the catalogue's one rule.
TEST(CatalogueStructureTest, TheCatalogueRuleTakesWhatTheProgramHandles) {
  auto fs = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  DbfTable table(*fs, clock);
  table.SetFieldRule(CatalogueFieldRule());
  // Each case meets the rule three ways: called directly, on opening a finished table, and on
  // creating one from a listing.
  for (const testing::StructureCase& c : testing::StructureCases()) {
    SCOPED_TRACE(c.what);
    facilities::Status checked = CheckCatalogueFields(std::span<const FieldSpec>(c.fields));
    EXPECT_EQ(checked.ok(), c.accepted) << checked.ToString();

    ASSERT_TRUE(fs->WriteAllAtomically("CD.DBF", testing::TableWithFields(c.fields)).ok());
    const std::vector<uint8_t> before = *fs->ReadAll("CD.DBF");
    facilities::Status opened = table.Open("CD");
    table.CloseAll();
    // Opening must leave the bytes alone whether the table was taken or refused.
    EXPECT_EQ(*fs->ReadAll("CD.DBF"), before);
    ASSERT_TRUE(fs->WriteAllAtomically("FIELDS.DBF", testing::StructureTableListing(c.fields)).ok());
    // Removed so that the file's presence afterwards depends on CreateFrom alone.
    ASSERT_TRUE(fs->Remove("CD.DBF").ok());
    facilities::Status made = table.CreateFrom("CD", *fs, "FIELDS");
    EXPECT_EQ(fs->Exists("CD.DBF"), made.ok());
    if (c.accepted) {
      EXPECT_TRUE(opened.ok()) << opened.ToString();
      EXPECT_TRUE(made.ok()) << made.ToString();
      EXPECT_TRUE(table.Open("CD").ok());
      table.CloseAll();
      continue;
    }
    for (const facilities::Status& refused : {checked, opened, made}) {
      EXPECT_EQ(refused.kind(), facilities::Status::Kind::kCorrupt);
      EXPECT_NE(refused.message().find(std::string("field ") + c.field), std::string::npos)
          << refused.message();
    }
    // A position of 0 means the message starts with the file at fault: the table when opening, the
    // structure table when creating.
    EXPECT_EQ(opened.message().find("CD.DBF: "), 0u) << opened.message();
    EXPECT_EQ(made.message().find("FIELDS.DBF "), 0u) << made.message();
  }
}

TEST(CatalogueStructureTest, EveryCatalogueIndexKeyParses) {
  std::vector<Field> fields;
  // Offsets begin at 1 because byte 0 of a record is its deleted flag; each field starts where the
  // one before it ends.
  int offset = 1;
  for (const FieldSpec& f : CatalogueFields()) {
    fields.push_back({f.name, f.type, f.width, f.decimals, offset});
    offset += f.width;
  }
  ASSERT_EQ(CatalogueIndexes().size(), 8u);
  for (const IndexSpec& index_spec : CatalogueIndexes()) {
    EXPECT_TRUE(KeyExpression::Parse(index_spec.expression, fields).ok()) << index_spec.name;
  }
  EXPECT_EQ(KeyExpression::Parse("ARTIST + TITLE", fields)->width(), 80u);
}

}  // namespace
}  // namespace store
