// What exports, imports and figures share about the catalogue's fields:
// the columns of an export and the text of a field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/dbf_table.h"

namespace exchange {

// A column of an export: a field of the table, and for a song field its
// slot (1..50), else 0.
struct Column {
  const store::Field* field = nullptr;
  int slot = 0;
};

// The table's fields as an export lists them: the catalogue's own fields in
// the catalogue's order (ARTIST, TITLE, ..., SONG1, MINSEC1, ...), then any
// other field of the table in its order.
std::vector<Column> ExportColumns(const store::DbfTable& table);

// Stored text without the blanks that fill the field, as UTF-8.
std::string FieldText(std::string_view cp437);

// A numeric field's value with the field's decimals ("12", "3.45").
std::string NumberText(double value, int decimals);

}  // namespace exchange
