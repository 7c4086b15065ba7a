// A field of a table: its name, type letter, width and decimals, and where
// its bytes stand in a record.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "facilities/status.h"

namespace store {

// A field as a structure table or a caller describes it.
struct FieldSpec {
  std::string name;  // at most 10 characters; kept in upper case
  char type = 'C';   // 'C' character or 'N' numeric
  int width = 1;
  int decimals = 0;
  bool operator==(const FieldSpec&) const = default;
};

// A field of an open table.
struct Field {
  std::string name;
  char type = 'C';
  int width = 1;
  int decimals = 0;
  int offset = 0;  // of its first byte in the record; the deleted flag is byte 0
};

// What a caller demands of a table's fields beyond a sound header (the
// catalogue's fields, for the catalogue): Ok, or Corrupt saying which field
// does not do and why, without naming the file, which the caller knows.
using FieldRule = std::function<facilities::Status(std::span<const Field>)>;

}  // namespace store
