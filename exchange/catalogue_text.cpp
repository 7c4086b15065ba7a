/*
 * Matches the catalogue's field list against the fields a table really has, and turns stored text
 * and numbers into plain strings.
 */
#include "exchange/catalogue_text.h"

#include <cmath>
#include <cstdio>

#include "facilities/cp437.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "store/format/number_text.h"
#include "store/format/trim.h"

namespace exchange {

// Each column points into the table's own field list, so it must not outlive that list. A
// catalogue field the table lacks gives no column.
std::vector<Column> ExportColumns(const store::DbfTable& table) {
  std::vector<Column> columns;
  std::vector<bool> taken(table.fields().size(), false);
  for (const store::FieldSpec& wanted : store::CatalogueFields()) {
    for (size_t i = 0; i < table.fields().size(); ++i) {
      if (table.fields()[i].name == wanted.name) {
        columns.push_back({&table.fields()[i], store::SongSlot(wanted.name)});
        taken[i] = true;
      }
    }
  }
  for (size_t i = 0; i < table.fields().size(); ++i) {
    if (!taken[i]) columns.push_back({&table.fields()[i], 0});
  }
  return columns;
}

std::string FieldText(std::string_view cp437) {
  cp437 = store::TrimRight(cp437, store::kFieldFill);
  // Codes 0x20 to 0x7E are the same in CP437 and UTF-8, so text of these alone is copied
  // unconverted; a single other byte, such as 0x82 (é), sends the whole trimmed text through the
  // conversion.
  for (char ch : cp437) {
    // Codes 0-31 and 127 and up show as other characters.
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F) {
      return facilities::Cp437ToUtf8(cp437);
    }
  }
  return std::string(cp437);
}

std::string NumberText(double value, int decimals) {
  // A value for which NumberDigits returns nothing comes out as "0".
  return store::NumberDigits(value, decimals).value_or("0");
}

}  // namespace exchange
