// How a CSV value goes into a field of a record: text as CP437 (cut to
// the field's width, a character CP437 lacks as "?"), numbers, song times
// and the number of songs checked against what the field and the record
// form take. Shared by both shapes of import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/dbf_table.h"

namespace exchange::importing {

// A value without the blanks and tabs around it.
std::string_view Trim(std::string_view text);

// A value as a message quotes it, cut after 40 characters.
std::string Quoted(std::string_view text);

// A decimal number as text: an optional minus, digits, and optionally a
// point and more digits. Its value and its number of decimals.
bool ParseDecimal(std::string_view text, double& value, int& decimals);

// What a value of a column must be.
enum class Kind { kText, kNumber, kSongTime, kSongCount };

Kind KindOf(const store::Field& field);

// A field a column's values go into.
struct Target {
  const store::Field* field = nullptr;
  Kind kind = Kind::kText;
};

Target TargetOf(const store::Field& field);

// One row on its way into a record: what was cut, approximated or
// replaced, and the first reason it cannot go in.
struct RowState {
  std::string error;
  size_t cut = 0;
  size_t approximated = 0;
  size_t replaced = 0;
  void Fail(const std::string& field, const std::string& why) {
    if (error.empty()) error = field + ": " + why;
  }
};

// Checks `text` against the target and writes it into `record`, which
// starts as blanks: an empty value leaves the field blank.
void PutValue(const Target& target, std::string_view text, uint8_t* record, RowState& row,
              bool upper = false);

// The field of `table` named `name`, in any letter case; nullptr when none is.
const store::Field* FieldNamed(const store::DbfTable& table, std::string_view name);

}  // namespace exchange::importing
