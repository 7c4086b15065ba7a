// Test helper: a catalogue table CD with the program's own 112 fields in any
// folder, records added from a few named values, and the table walked in
// the order of an index file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "facilities/clock_testing.h"
#include "facilities/file_system.h"
#include "facilities/value.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"

namespace store::testing {

// One field's value for AddRecord: {"ARTIST", "ABBA"}, {"CATALOG", 7.0}.
using FieldValue = std::pair<std::string, facilities::Value>;

class TestCatalogue {
 public:
  explicit TestCatalogue(facilities::FileSystem& fs) : fs_(fs) {}

  // Writes an empty CD.DBF with the catalogue's fields (and FIELDS.DBF
  // beside it, as a program folder has it).
  void Create() {
    auto structure = StructureTableBytes();
    ASSERT_TRUE(structure.ok()) << structure.status().ToString();
    ASSERT_TRUE(fs_.WriteAllAtomically("FIELDS.DBF", *structure).ok());
    DbfTable table(fs_, clock_);
    facilities::Status made = table.Create("CD", CatalogueFields());
    ASSERT_TRUE(made.ok()) << made.ToString();
  }

  // Appends one record to CD.DBF with `values`; every other field blank.
  void AddRecord(std::initializer_list<FieldValue> values) { AddRecord(std::vector<FieldValue>(values)); }
  void AddRecord(const std::vector<FieldValue>& values) {
    DbfTable table(fs_, clock_);
    ASSERT_TRUE(table.Open("CD").ok());
    ASSERT_TRUE(table.AppendBlank().ok());
    for (const auto& [name, value] : values) {
      facilities::Status put = table.Replace(name, value);
      ASSERT_TRUE(put.ok()) << name << ": " << put.ToString();
    }
  }
  // A CD with its songs: SONGk/MINSECk for k = 1.. and NO_OF_TRAK set to
  // the number of songs.
  void AddCd(const std::string& artist, const std::string& title,
             const std::vector<std::pair<std::string, double>>& songs = {}, double catalog = 0) {
    std::vector<FieldValue> values = {{"ARTIST", artist},
                                      {"TITLE", title},
                                      {"CATALOG", catalog},
                                      {"NO_OF_TRAK", static_cast<double>(songs.size())}};
    for (size_t i = 0; i < songs.size(); ++i) {
      values.push_back({"SONG" + std::to_string(i + 1), songs[i].first});
      values.push_back({"MINSEC" + std::to_string(i + 1), songs[i].second});
    }
    AddRecord(values);
  }

  uint32_t Count() {
    DbfTable table(fs_, clock_);
    EXPECT_TRUE(table.Open("CD").ok());
    return table.RecCount();
  }
  // The field `name` of record `recno`.
  facilities::Value Field(uint32_t recno, const std::string& name) {
    DbfTable table(fs_, clock_);
    EXPECT_TRUE(table.Open("CD").ok());
    EXPECT_TRUE(table.Goto(recno).ok());
    auto value = table.Get(name);
    EXPECT_TRUE(value.ok()) << value.status().ToString();
    return value.ok() ? *value : facilities::Value();
  }
  std::string Text(uint32_t recno, const std::string& name) {
    facilities::Value v = Field(recno, name);
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
  }
  double Number(uint32_t recno, const std::string& name) {
    facilities::Value v = Field(recno, name);
    return std::holds_alternative<double>(v) ? std::get<double>(v) : -1;
  }
  // The field `name` of every record, in file order, or in the order of the
  // index file `index` (attached without a rebuild) when one is named.
  std::vector<std::string> Column(const std::string& name, const std::string& index = "") {
    DbfTable table(fs_, clock_);
    std::vector<std::string> out;
    EXPECT_TRUE(table.Open("CD").ok());
    if (!index.empty()) {
      EXPECT_TRUE(table.AttachIndex(index).ok());
    }
    EXPECT_TRUE(table.GoTop().ok());
    while (!table.Eof()) {
      auto value = table.Get(name);
      if (!value.ok()) break;
      if (std::holds_alternative<std::string>(*value)) {
        std::string text = std::get<std::string>(*value);
        text.erase(text.find_last_not_of(' ') + 1);
        out.push_back(text);
      } else {
        out.push_back(std::to_string(std::get<double>(*value)));
      }
      if (!table.Skip(1).ok()) break;
    }
    return out;
  }

 private:
  facilities::FileSystem& fs_;
  facilities::testing::FixedClock clock_;  // dates the headers it writes
};

// A table or structure table that differs from the catalogue's in one way,
// as damage or an edited FIELDS.DBF makes it, and whether the catalogue's
// rule takes it (and so must take it again at the next start) or refuses
// it everywhere, before anything is written. `field` is the field the
// refusal names.
struct StructureCase {
  const char* what;
  std::vector<FieldSpec> fields;
  bool accepted;
  const char* field;
};

inline std::vector<StructureCase> StructureCases() {
  auto changed = [](auto change) {
    std::vector<FieldSpec> fields = CatalogueFields();
    change(fields);
    return fields;
  };
  auto of = [](std::vector<FieldSpec>& fields, const std::string& name) -> FieldSpec& {
    for (FieldSpec& f : fields) {
      if (f.name == name) return f;
    }
    ADD_FAILURE() << "no field " << name;
    return fields.front();
  };
  return {
      {"the catalogue's own", CatalogueFields(), true, ""},
      {"a damaged name", changed([&](auto& f) { of(f, "MINSEC47").name = "MINSEC4\xAF"; }), false,
       "MINSEC47"},
      {"a text field made numeric", changed([&](auto& f) { of(f, "RELEASE").type = 'N'; }), false, "RELEASE"},
      {"a numeric field made text", changed([&](auto& f) { of(f, "CATALOG").type = 'C'; }), false, "CATALOG"},
      {"a missing field", changed([](auto& f) { f.erase(f.begin() + 11); }), false, "PRICE"},
      {"a narrower text field", changed([&](auto& f) { of(f, "ARTIST").width = 20; }), false, "ARTIST"},
      {"a narrower number", changed([&](auto& f) { of(f, "CATALOG").width = 4; }), false, "CATALOG"},
      {"a number without its decimals", changed([&](auto& f) { of(f, "LENGTH").decimals = 0; }), false,
       "LENGTH"},
      {"a number with more decimals", changed([&](auto& f) { of(f, "MINSEC3").decimals = 3; }), false,
       "MINSEC3"},
      {"a wider text field", changed([&](auto& f) { of(f, "ARTIST").width = 60; }), true, ""},
      {"a wider number", changed([&](auto& f) { of(f, "CATALOG").width = 12; }), true, ""},
      {"an extra field", changed([](auto& f) {
         f.push_back({"NOTES", 'C', 30, 0});
       }),
       true, ""},
      {"another order", changed([](auto& f) { std::reverse(f.begin(), f.end()); }), true, ""},
  };
}

// CD.DBF with `fields` and one record, ARTIST "ABBA", made without the
// catalogue's rule.
inline std::vector<uint8_t> TableWithFields(const std::vector<FieldSpec>& fields) {
  auto scratch = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  DbfTable table(*scratch, clock);
  EXPECT_TRUE(table.Create("CD", fields).ok());
  EXPECT_TRUE(table.Open("CD").ok());
  EXPECT_TRUE(table.AppendBlank().ok());
  EXPECT_TRUE(table.Replace("ARTIST", std::string("ABBA")).ok());
  table.CloseAll();
  return *scratch->ReadAll("CD.DBF");
}

// FIELDS.DBF listing `fields`.
inline std::vector<uint8_t> StructureTableListing(const std::vector<FieldSpec>& fields) {
  auto scratch = facilities::NewMemoryFileSystem();
  facilities::testing::FixedClock clock;
  DbfTable table(*scratch, clock);
  EXPECT_TRUE(table.Create("FIELDS", StructureTableFields()).ok());
  EXPECT_TRUE(table.Open("FIELDS").ok());
  for (const FieldSpec& f : fields) {
    EXPECT_TRUE(table
                    .AppendRecord(std::vector<std::pair<std::string, facilities::Value>>{
                        {"FIELD_NAME", f.name},
                        {"FIELD_TYPE", std::string(1, f.type)},
                        {"FIELD_LEN", static_cast<double>(f.width)},
                        {"FIELD_DEC", static_cast<double>(f.decimals)}})
                    .ok());
  }
  table.CloseAll();
  return *scratch->ReadAll("FIELDS.DBF");
}

}  // namespace store::testing
