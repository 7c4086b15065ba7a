// Fuzz target for the index file reader: any bytes, read as the index file
// of a table with as many records as the input's first byte says, must give
// the file's order or a status, never a crash or an out-of-bounds access.
// An order that is accepted lists each record of the table at most once.
// When the second byte is odd the checksum is put right first, so that the
// checks behind it are reached too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "facilities/little_endian.h"
#include "store/index_file.h"
#include "store/index_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t table_records = data[0];
  const bool fix_checksum = (data[1] & 1) != 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  if (fix_checksum && bytes.size() >= store::ndx::kHeaderSize) {
    std::memset(bytes.data() + store::ndx::kChecksumOffset, 0, 4);
    facilities::Put32(bytes.data() + store::ndx::kChecksumOffset, store::Crc32(bytes));
  }
  std::string seen;
  auto index = store::ParseIndexFile(bytes, "X.NTX", table_records, &seen);
  if (!index.ok()) return 0;
  if (index->key_type != 'C' && index->key_type != 'N') std::abort();
  if (index->expression != seen) std::abort();
  std::vector<bool> listed(table_records + 1, false);
  for (uint32_t recno : index->order) {
    if (recno == 0 || recno > table_records || listed[recno]) std::abort();
    listed[recno] = true;
  }
  return 0;
}
