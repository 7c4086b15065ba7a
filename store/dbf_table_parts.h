// Inside the table store only: what the parts of DbfTable (open and
// in-place writes, navigation and fields, index files, whole-file
// rewrites) share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/dbf_table.h"

namespace store {

// Sequential reads and writes go in pieces of about this size.
constexpr size_t kChunkBytes = 1 << 20;

// The attached index file: its key, and the order it gives. The order is
// either in memory (read and checked, or built from the table) with the
// place of every record, or, for a file read and checked before and
// unchanged since, read from the file a block of entries at a time as
// positions are asked for; the place of a record then needs the whole
// order, which is read (and checked) when it is first wanted.
struct DbfTable::Index {
  std::string file_name;
  KeyExpression key;
  bool loaded = false;
  std::vector<uint32_t> order;
  std::vector<uint32_t> place;  // record number -> position in order + 1; 0 when not listed
  // The first byte of each entry's key, in order.
  std::shared_ptr<const std::vector<uint8_t>> leads;
  // Where the order is not loaded: the open file and where its entries are.
  std::unique_ptr<facilities::File> file;
  uint64_t entries_at = 0;
  uint64_t entry_size = 0;
  size_t entries = 0;
  // The record numbers of entries read: those of the first block, which
  // every GoTop wants, and of the block read last, from block_first.
  std::vector<uint32_t> first_block;
  std::vector<uint32_t> block;
  size_t block_first = 0;
  size_t last_end = 0, last_size = 0;  // where the block read last ends, and its entries
  size_t pos = 0;                      // size() at the end position
  bool pos_known = true;               // false after a Goto while the order is not loaded

  size_t size() const { return loaded ? order.size() : entries; }

  void SetOrder(std::vector<uint32_t> new_order, std::shared_ptr<const std::vector<uint8_t>> new_leads,
                uint32_t count) {
    order = std::move(new_order);
    leads = std::move(new_leads);
    place.assign(static_cast<size_t>(count) + 2, 0);
    for (size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<uint32_t>(i + 1);
    loaded = true;
    file.reset();
    std::vector<uint32_t>().swap(block);
    std::vector<uint32_t>().swap(first_block);
    entries = 0;
    pos_known = true;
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
