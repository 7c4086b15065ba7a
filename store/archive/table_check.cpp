#include "store/archive/table_check.h"

#include <algorithm>
#include <string>

#include "store/format/dbf_format.h"
#include "store/format/table_header.h"

namespace store::archive {

using facilities::Status;

namespace {

Status Bad(const std::string& what) { return Status::Corrupt("expanded table is damaged: " + what); }

}  // namespace

Status CheckTableImage(std::span<const uint8_t> head, uint64_t size, uint8_t last_byte,
                       std::span<const FieldSpec> required) {
  auto header = ParseTableHeader(head, size);
  if (!header.ok()) return Bad(header.status().message());
  const uint64_t count = header->claimed_count;
  const uint64_t record_length = header->record_length;
  const uint64_t body = header->header_length + count * record_length;
  const bool exact = size == body;
  const bool with_end_byte = size == body + 1 && last_byte == dbf::kEndOfFile;
  if (!exact && !with_end_byte) {
    return Bad(std::to_string(count) + " records of " + std::to_string(record_length) + " bytes after a " +
               std::to_string(header->header_length) + "-byte header do not make " + std::to_string(size) +
               " bytes");
  }
  for (const FieldSpec& want : required) {
    auto found = std::find_if(header->fields.begin(), header->fields.end(),
                              [&](const Field& f) { return f.name == want.name; });
    if (found == header->fields.end()) {
      return Status::Corrupt("expanded file is not the catalogue: it has no field " + want.name);
    }
    if (found->type != want.type) {
      return Status::Corrupt("expanded file is not the catalogue: its field " + want.name + " has type " +
                             std::string(1, found->type) + ", not " + std::string(1, want.type));
    }
  }
  return Status::Ok();
}

}  // namespace store::archive
