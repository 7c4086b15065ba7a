// A field of a table: its name, type letter, width and decimals, and where
// its bytes stand in a record.
#pragma once

#include <string>

namespace store {

// A field as a structure table or a caller describes it.
struct FieldSpec {
  std::string name;   // at most 10 characters; kept in upper case
  char type = 'C';    // 'C' character or 'N' numeric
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

}  // namespace store
