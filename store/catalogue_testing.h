// Test helper: a catalogue table CD with the program's own 112 fields in any
// folder, records added from a few named values, and the table walked in
// the order of an index file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
    std::vector<FieldValue> values = {{"ARTIST", artist}, {"TITLE", title}, {"CATALOG", catalog},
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

}  // namespace store::testing
