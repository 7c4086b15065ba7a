// Inside the table store only: what the parts of DbfTable (open and
// in-place writes, navigation and fields, index files, whole-file
// rewrites) share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/dbf_table.h"

namespace store {

// Sequential reads and writes go in pieces of about this size.
constexpr size_t kChunkBytes = 1 << 20;

// The attached index file: its key, and the order it gives, read from the
// file or built from the table.
struct DbfTable::Index {
  std::string file_name;
  KeyExpression key;
  std::vector<uint32_t> order;
  std::vector<uint8_t> leads;   // the first byte of each entry's key, in order
  std::vector<uint32_t> place;  // record number -> position in order + 1; 0 when not listed
  size_t pos = 0;               // order.size() at the end position

  void SetOrder(std::vector<uint32_t> new_order, std::vector<uint8_t> new_leads, uint32_t count) {
    order = std::move(new_order);
    leads = std::move(new_leads);
    place.assign(static_cast<size_t>(count) + 2, 0);
    for (size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<uint32_t>(i + 1);
  }
  size_t PlaceOf(uint32_t recno) const {
    return recno < place.size() && place[recno] != 0 ? place[recno] - 1 : order.size();
  }
};

// The bytes of `value` in field `f`: text cut to the width or filled with
// blanks, a number right-aligned with the field's decimals. InvalidInput
// for a value of the other type or a number that does not fit.
facilities::Result<std::string> FieldBytes(const Field& f, const facilities::Value& value);
// The same bytes written into `record`, a whole record of f's table.
facilities::Status PutField(const Field& f, const facilities::Value& value, uint8_t* record);

}  // namespace store
