/*
 * Table headers are checked, parsed and built here, and records counted. A reader first gives the
 * fixed 32 bytes to HeaderLength to learn how much to load, then passes the loaded header to
 * ParseTableHeader, whose result CountRecords takes. CountRecords divides by the record length, so
 * it relies on the parser having proved that length against the fields. EmptyTableBytes goes the
 * other way: it validates the field specs while filling a zeroed buffer, and writes both lengths
 * last.
 */
#include "store/format/table_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "facilities/file_system.h"
#include "facilities/little_endian.h"
#include "store/format/dbf_format.h"
#include "store/format/trim.h"

namespace store {

using facilities::Get16;
using facilities::Get32;
using facilities::Put16;
using facilities::Put32;
using facilities::Result;
using facilities::Status;

namespace {

// Records are read in pieces of about this size while they are counted.
constexpr size_t kChunkBytes = 1 << 20;

}  // namespace

Result<uint32_t> HeaderLength(std::span<const uint8_t> fixed) {
  if (fixed.size() < dbf::kHeaderSize) return Status::Corrupt("too short for a table header");
  if (fixed[dbf::kVersionOffset] != dbf::kVersion) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", fixed[dbf::kVersionOffset]);
    return Status::Corrupt(std::string("not a table of this program (first byte ") + hex + ")");
  }
  uint32_t header_length = Get16(fixed.data() + dbf::kHeaderLengthOffset);
  // The smallest header is 32 + 32 + 1 = 65 bytes: fixed part, one descriptor, terminator.
  if (header_length < dbf::kHeaderSize + dbf::kDescriptorSize + 1) {
    return Status::Corrupt("header length " + std::to_string(header_length) + " is too small for one field");
  }
  return header_length;
}

Result<TableHeader> ParseTableHeader(std::span<const uint8_t> header, uint64_t file_size) {
  auto length = HeaderLength(header);
  if (!length.ok()) return length.status();
  TableHeader out;
  out.header_length = length.value();
  out.record_length = Get16(header.data() + dbf::kRecordLengthOffset);
  out.claimed_count = Get32(header.data() + dbf::kRecordCountOffset);
  // The second test keeps the loop below in bounds: it indexes the span only below header_length,
  // which from here on is no more than header.size().
  if (out.header_length > file_size || out.header_length > header.size()) {
    return Status::Corrupt("the file ends inside its header");
  }

  size_t at = dbf::kHeaderSize;
  // Byte 0 of a record is the deleted flag, so fields start at 1. Widths 10 and 5 give offsets 1
  // and 11 and leave 16 here, the record length that the header must state.
  int offset = 1;
  std::vector<std::array<uint64_t, 2>> names;
  while (true) {
    if (at >= out.header_length) return Status::Corrupt("field descriptors run past the header length");
    // The terminator is tested before the room for a whole descriptor, since it is a single byte:
    // with one field it stands at 64 of 65, where 32 more bytes would not fit.
    if (header[at] == dbf::kHeaderTerminator) break;
    if (at + dbf::kDescriptorSize > out.header_length) {
      return Status::Corrupt("field descriptors run past the header length");
    }
    const uint8_t* d = header.data() + at;
    const char* raw = reinterpret_cast<const char*>(d + dbf::kFieldNameOffset);
    // The search stops at 11 bytes, so a name without a NUL yields 11 and is refused instead of
    // running on into the type byte.
    size_t name_length = strnlen(raw, dbf::kFieldNameSize);
    if (name_length > dbf::kMaxFieldNameLength)
      return Status::Corrupt("a field name is longer than 10 characters");
    Field f;
    f.name = facilities::UpperCase(TrimRight(std::string_view(raw, name_length), kFieldFill));
    if (f.name.empty()) return Status::Corrupt("a field has no name");
    f.type = static_cast<char>(d[dbf::kFieldTypeOffset]);
    f.width = d[dbf::kFieldWidthOffset];
    f.decimals = d[dbf::kFieldDecimalsOffset];
    if (f.type != dbf::kCharacter && f.type != dbf::kNumeric) {
      return Status::Corrupt("field " + f.name + " has type " + std::string(1, f.type) +
                             ", which is not C or N");
    }
    // The decimals byte of a character field is ignored, not refused, so it must be cleared before
    // the range check.
    if (f.type == dbf::kCharacter) f.decimals = 0;
    // Refusing width 0 also means that a parsed record is at least 2 bytes long, which keeps the
    // division in CountRecords from meeting zero.
    if (f.width == 0 ||
        (f.type == dbf::kNumeric && (f.width > dbf::kMaxNumericWidth || f.decimals >= f.width))) {
      return Status::Corrupt("field " + f.name + " has a width or decimals out of range");
    }
    // A name has no NUL and at most 10 bytes: packed into two words, names
    // compare as two numbers.
    std::array<uint64_t, 2> packed{};
    // Bytes past the name stay zero, so a short name does not match a longer one that begins with
    // it.
    std::memcpy(packed.data(), f.name.data(), std::min(f.name.size(), sizeof packed));
    for (const std::array<uint64_t, 2>& other : names) {
      if (other[0] == packed[0] && other[1] == packed[1]) {
        return Status::Corrupt("field " + f.name + " is named twice");
      }
    }
    names.push_back(packed);
    f.offset = offset;
    offset += f.width;
    out.fields.push_back(std::move(f));
    at += dbf::kDescriptorSize;
  }
  if (out.fields.empty()) return Status::Corrupt("the table has no fields");
  // The header length and the record length are claims too, but ones that
  // cannot be put right: records read from the wrong place or with the
  // wrong length would be garbage, and a write would spoil them.
  const size_t fields_header = at + 1;
  if (out.header_length != fields_header) {
    return Status::Corrupt("header length " + std::to_string(out.header_length) + " does not match its " +
                           std::to_string(out.fields.size()) + " fields (" + std::to_string(fields_header) +
                           " bytes)");
  }
  if (out.record_length != static_cast<uint32_t>(offset)) {
    return Status::Corrupt("record length " + std::to_string(out.record_length) +
                           " does not match its fields (" + std::to_string(offset) + " bytes)");
  }
  return out;
}

// With a 97-byte header, 16-byte records and a 200-byte file, 103 / 16 gives 6 whole records. A
// claim of 10 returns 6 without reading. A claim of 4 reads records 4 and 5, counted from 0, and
// returns 5 if record 5 starts with the end-of-file byte.
Result<uint32_t> CountRecords(const TableHeader& header, uint64_t file_size, const ReadAtFn& read) {
  const uint64_t length = header.record_length;
  // A file shorter than its header counts as empty; the unsigned subtraction would otherwise wrap
  // to a huge count.
  const uint64_t whole = file_size < header.header_length ? 0 : (file_size - header.header_length) / length;
  const uint32_t present = static_cast<uint32_t>(std::min<uint64_t>(whole, UINT32_MAX));
  if (header.claimed_count >= present) return present;
  // Records past the claimed count: each counts until one starts with the
  // end-of-file byte, which no record does.
  uint32_t count = header.claimed_count;
  // At least one record per read, or the loop would make no progress.
  const uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / length));
  std::vector<uint8_t> chunk;
  while (count < present) {
    uint32_t n = std::min(per_chunk, present - count);
    chunk.resize(static_cast<size_t>(n * length));
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(read(header.header_length + uint64_t{count} * length, chunk, &got));
    // Only records read in full are examined; the tail of a short read is dropped.
    uint32_t whole_read = static_cast<uint32_t>(got / length);
    for (uint32_t i = 0; i < whole_read; ++i) {
      if (chunk[i * length] == dbf::kEndOfFile) return count + i;
    }
    count += whole_read;
    // Without this exit, a read that yields no whole record would leave count unchanged and the
    // loop would not end.
    if (whole_read < n) break;  // the file ended early (it shrank)
  }
  return count;
}

// The year is clamped to fit its byte: 1899 is stored as 0 and 2200 as 255. Month and day are
// stored as given, so the caller must pass a valid date.
void PutUpdateDate(uint8_t* header, Date date) {
  header[dbf::kUpdateYearOffset] = static_cast<uint8_t>(std::clamp(date.year - 1900, 0, 255));
  header[dbf::kUpdateMonthOffset] = static_cast<uint8_t>(date.month);
  header[dbf::kUpdateDayOffset] = static_cast<uint8_t>(date.day);
}

void PutRecordCount(uint8_t* header, uint32_t count) { Put32(header + dbf::kRecordCountOffset, count); }

Result<std::vector<uint8_t>> EmptyTableBytes(std::span<const FieldSpec> fields, Date date) {
  if (fields.empty()) return Status::InvalidInput("a table needs at least one field");
  size_t header_length = dbf::kHeaderSize + fields.size() * dbf::kDescriptorSize + 1;
  // The length field has 16 bits, which leaves room for 2046 fields: 32 + 2046 * 32 + 1 = 65505.
  if (header_length > 0xFFFF) return Status::InvalidInput("too many fields");
  // The extra byte holds the end-of-file mark. The zero filling supplies the reserved bytes and
  // the NUL padding of names, so the loop writes only what differs.
  std::vector<uint8_t> out(header_length + 1, 0);
  size_t record_length = 1;
  std::set<std::string> names;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    std::string name = facilities::UpperCase(f.name);
    if (name.empty() || name.size() > dbf::kMaxFieldNameLength) {
      return Status::InvalidInput("field name \"" + f.name + "\" is not 1 to 10 characters long");
    }
    if (!names.insert(name).second) return Status::InvalidInput("field " + name + " is named twice");
    if (f.type == dbf::kCharacter) {
      if (f.width < 1 || f.width > dbf::kMaxCharacterWidth || f.decimals != 0) {
        return Status::InvalidInput("field " + name + ": character width must be 1 to 254, no decimals");
      }
    } else if (f.type == dbf::kNumeric) {
      // Decimals need room for the point and one digit before it: width 5 allows 3, as in "1.234".
      // The parser is wider and takes 4.
      if (f.width < 1 || f.width > dbf::kMaxNumericWidth || f.decimals < 0 ||
          (f.decimals > 0 && f.decimals > f.width - 2)) {
        return Status::InvalidInput("field " + name + ": numeric width or decimals out of range");
      }
    } else {
      return Status::InvalidInput("field " + name + ": type " + std::string(1, f.type) + " is not C or N");
    }
    uint8_t* d = out.data() + dbf::kHeaderSize + i * dbf::kDescriptorSize;
    std::memcpy(d + dbf::kFieldNameOffset, name.data(), name.size());
    d[dbf::kFieldTypeOffset] = static_cast<uint8_t>(f.type);
    d[dbf::kFieldWidthOffset] = static_cast<uint8_t>(f.width);
    d[dbf::kFieldDecimalsOffset] = static_cast<uint8_t>(f.decimals);
    record_length += static_cast<size_t>(f.width);
  }
  // The sum is kept in size_t and checked here, before Put16 stores it in two bytes.
  if (record_length > 0xFFFF) return Status::InvalidInput("records too long");
  out[dbf::kVersionOffset] = dbf::kVersion;
  PutUpdateDate(out.data(), date);
  PutRecordCount(out.data(), 0);
  Put16(out.data() + dbf::kHeaderLengthOffset, static_cast<uint32_t>(header_length));
  Put16(out.data() + dbf::kRecordLengthOffset, static_cast<uint32_t>(record_length));
  // For one field the terminator lands at 64 and the end-of-file byte at 65, just past the stated
  // header length, where the first record would start.
  out[header_length - 1] = dbf::kHeaderTerminator;
  out[header_length] = dbf::kEndOfFile;
  return out;
}

}  // namespace store
