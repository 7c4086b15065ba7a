// The check of a table file's image after an expansion: the table parser
// that the table store opens files with must accept its header, the record
// count must agree with the file's size exactly, and the fields a caller
// needs must be there. The archive format has no checksum, so this is what
// tells a damaged expansion, or an archive of some other file, from a table.
#pragma once

#include <cstdint>
#include <span>

#include "facilities/status.h"
#include "store/format/field.h"

namespace store::archive {

// `head` is the start of the file: at least its header (header length bytes)
// or the whole file when it is shorter; `size` is the file's size and
// `last_byte` its last byte (the optional end-of-file byte 0x1A). The
// table's fields must meet `rule`, when one is given. Ok, or Corrupt saying
// what does not fit.
facilities::Status CheckTableImage(std::span<const uint8_t> head, uint64_t size, uint8_t last_byte,
                                   const FieldRule& rule = {});

// The most of a file CheckTableImage needs to see.
constexpr uint64_t kTableHeadNeeded = 65536;

}  // namespace store::archive
