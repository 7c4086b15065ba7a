// A table file's header: the fixed part and the field descriptors, read and
// written. One parser serves the table store's open and the archive's check
// of an expanded table, so that both accept exactly the same files. The
// byte layout is in store/format/dbf_format.h.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "facilities/status.h"
#include "store/format/field.h"

namespace store {

// The date written into a table header as the last update.
struct Date {
  int year = 2000;
  int month = 1;
  int day = 1;
};

// What a header says about its file.
struct TableHeader {
  uint32_t claimed_count = 0;  // the record count as written; a claim, see CountRecords
  uint32_t header_length = 0;  // header, descriptors and terminator
  uint32_t record_length = 0;  // deleted flag and every field
  std::vector<Field> fields;   // in descriptor order, names in upper case, offsets set
};

// The header length given by the fixed header (its first 32 bytes), which
// is how much of the file ParseTableHeader needs. Corrupt when `fixed` is
// shorter, the version byte is not that of a table without memo fields, or
// the length cannot hold one field.
facilities::Result<uint32_t> HeaderLength(std::span<const uint8_t> fixed);

// Parses the header of a file of `file_size` bytes from `header`, which
// holds at least its header length (or the whole file when shorter).
// Corrupt, with the reason, for a file that ends inside its header, a field
// of another type than C or N, a name missing, too long or given twice, a
// width out of range, or a header or record length that does not match the
// fields. The record count is not checked here.
facilities::Result<TableHeader> ParseTableHeader(std::span<const uint8_t> header, uint64_t file_size);

// Reads up to out.size() bytes at `offset` into `out`; *got is fewer only
// at the end of the file.
using ReadAtFn = std::function<facilities::Status(uint64_t offset, std::span<uint8_t> out, size_t* got)>;

// The records the file holds, the header's count taken as a claim: a count
// higher than the whole records after the header gives those records; a
// count lower gives every whole record that follows the counted ones (an
// append whose count never reached the header), up to one that starts with
// the end-of-file byte. A partial record at the end is never counted.
facilities::Result<uint32_t> CountRecords(const TableHeader& header, uint64_t file_size,
                                          const ReadAtFn& read);

// The header and descriptors of a table with `fields` and no records,
// followed by the end-of-file byte. InvalidInput for a name over 10
// characters or repeated, a type other than C or N, or a width out of range.
facilities::Result<std::vector<uint8_t>> EmptyTableBytes(std::span<const FieldSpec> fields, Date date);

// Set the last-update date and the record count in a header.
void PutUpdateDate(uint8_t* header, Date date);
void PutRecordCount(uint8_t* header, uint32_t count);

}  // namespace store
