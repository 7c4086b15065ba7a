#include "exchange/catalogue_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "facilities/cp437.h"
#include "store/catalogue_structure.h"
#include "store/format/number_text.h"
#include "store/format/trim.h"

namespace exchange {

int SongSlot(std::string_view name) {
  std::string_view digits;
  if (name.substr(0, 4) == "SONG") digits = name.substr(4);
  else if (name.substr(0, 6) == "MINSEC") digits = name.substr(6);
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
  int slot = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
  if (error != std::errc() || end != digits.data() + digits.size() || slot < 1 || slot > kSongSlots) return 0;
  return slot;
}

std::vector<Column> ExportColumns(const store::DbfTable& table) {
  std::vector<Column> columns;
  std::vector<bool> taken(table.fields().size(), false);
  for (const store::FieldSpec& wanted : store::CatalogueFields()) {
    for (size_t i = 0; i < table.fields().size(); ++i) {
      if (table.fields()[i].name == wanted.name) {
        columns.push_back({&table.fields()[i], SongSlot(wanted.name)});
        taken[i] = true;
      }
    }
  }
  for (size_t i = 0; i < table.fields().size(); ++i) {
    if (!taken[i]) columns.push_back({&table.fields()[i], 0});
  }
  return columns;
}

int SongCount(double no_of_trak) {
  if (!(no_of_trak > 0)) return 0;
  if (no_of_trak > kSongSlots) return kSongSlots;
  return static_cast<int>(no_of_trak);
}

std::string FieldText(std::string_view cp437) {
  cp437 = store::TrimRight(cp437, store::kFieldFill);
  for (char ch : cp437) {
    // Codes 0-31 and 127 and up show as other characters.
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F) {
      return facilities::Cp437ToUtf8(cp437);
    }
  }
  return std::string(cp437);
}

std::string NumberText(double value, int decimals) { return store::NumberDigits(value, decimals).value_or("0"); }

}  // namespace exchange
