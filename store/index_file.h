// Index files: writing one from the keys of every record, and reading one
// back with every check that tells a file of this format, built over this
// table, from a damaged, cut-off or foreign one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/key_expression.h"

namespace store {

// Record numbers 1..count ordered by their keys, ties by record number.
// `keys` holds count keys of `width` bytes, record 1's first.
std::vector<uint32_t> SortByKey(const uint8_t* keys, size_t width, uint32_t count);

// Writes the index file `file_name` (a temporary name, renamed into place):
// the entries in `order`, each with its key taken from `keys` (as for
// SortByKey). The old file stays as it was when this fails.
facilities::Status WriteIndexFile(facilities::FileSystem& fs, const std::string& file_name,
                                  const KeyExpression& key, uint32_t table_records,
                                  std::span<const uint32_t> order, const uint8_t* keys);

struct IndexContents {
  std::string expression;  // as it was built
  char key_type = 'C';
  size_t key_width = 0;
  uint32_t table_records = 0;
  std::vector<uint32_t> order;  // record numbers in key order
  std::vector<uint8_t> leads;   // the first byte of each entry's key (none when keys are empty)
};

// The first byte of the key of each record in `order`, from `keys` (as for
// SortByKey); none when `width` is 0.
std::vector<uint8_t> KeyLeads(std::span<const uint32_t> order, const uint8_t* keys, size_t width);

// Reads `file_name`. NotFound when it does not exist; Corrupt, with the
// reason, for a file of another format or version, a wrong checksum, a
// length that does not match its header, or a record number outside
// 1..table_records or listed twice. When the file is of this format and
// its key expression can still be read, *expression_seen gets it, so that
// a damaged file can be rebuilt from its own key.
facilities::Result<IndexContents> ReadIndexFile(facilities::FileSystem& fs, const std::string& file_name,
                                                uint32_t table_records,
                                                std::string* expression_seen = nullptr);

// The checks of ReadIndexFile over the file's bytes; `file_name` only
// names the file in a failure.
facilities::Result<IndexContents> ParseIndexFile(std::vector<uint8_t> bytes, const std::string& file_name,
                                                 uint32_t table_records,
                                                 std::string* expression_seen = nullptr);

// What the first bytes of an index file (its header and key expression)
// say: enough to read its entries one by one from the file, where the whole
// file was read and checked before and is known to be unchanged since.
struct IndexHeader {
  std::string expression;
  char key_type = 'C';
  size_t key_width = 0;
  uint32_t entries = 0;
  uint64_t entries_at = 0;  // the offset of the first entry
  uint64_t entry_size = 0;
  uint64_t file_size = 0;  // what the header makes the file's length
};

// Reads the header of the open index file `file`; Corrupt when it is not
// one of this format and version. None of the file's other checks is made.
facilities::Result<IndexHeader> ReadIndexHeader(facilities::File& file, const std::string& file_name);

// CRC-32 (the polynomial 0xEDB88320), continuing from `crc`.
uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc = 0);

}  // namespace store
