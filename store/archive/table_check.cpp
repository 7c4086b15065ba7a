/*
 * Accepts an expanded table only when its header parses, its size agrees with the record count and
 * the optional rule passes its fields, in that order, so the rule sees only the fields of a table
 * whose size already fits.
 */
#include "store/archive/table_check.h"

#include <string>

#include "store/format/dbf_format.h"
#include "store/format/table_header.h"

namespace store::archive {

using facilities::Status;

namespace {

Status Bad(const std::string& what) { return Status::Corrupt("expanded table is damaged: " + what); }

}  // namespace

Status CheckTableImage(std::span<const uint8_t> head, uint64_t size, uint8_t last_byte,
                       const FieldRule& rule) {
  auto header = ParseTableHeader(head, size);
  if (!header.ok()) return Bad(header.status().message());
  const uint64_t count = header->claimed_count;
  const uint64_t record_length = header->record_length;
  const uint64_t body = header->header_length + count * record_length;
  const bool exact = size == body;
  // One byte more is allowed only when it is the end-of-file mark: after a 65-byte header, 3
  // records of 20 bytes fit a size of 125, or 126 with that mark.
  const bool with_end_byte = size == body + 1 && last_byte == dbf::kEndOfFile;
  if (!exact && !with_end_byte) {
    return Bad(std::to_string(count) + " records of " + std::to_string(record_length) + " bytes after a " +
               std::to_string(header->header_length) + "-byte header do not make " + std::to_string(size) +
               " bytes");
  }
  if (rule) {
    Status fit = rule(header->fields);
    if (!fit.ok()) return Status::Corrupt("expanded file is not the catalogue: " + fit.message());
  }
  return Status::Ok();
}

}  // namespace store::archive
