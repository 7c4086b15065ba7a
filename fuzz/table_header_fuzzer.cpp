// Fuzz target for the table header parser: any bytes, taken as a whole
// table file, must give a header or a status, never a crash or an
// out-of-bounds access. A header that parses must describe its fields
// exactly, its record count must be reconciled with the bytes that follow
// (never more records than the file holds whole, every whole record past a
// lower claim up to an end byte), and a header written from its fields
// must parse back to the same fields.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "store/format/dbf_format.h"
#include "store/format/table_header.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace store;
  std::span<const uint8_t> file(data, size);
  auto length = HeaderLength(file);
  if (!length.ok()) return 0;
  auto header = ParseTableHeader(file, size);
  if (!header.ok()) return 0;

  Check(header->header_length == length.value());
  Check(header->header_length <= size);
  Check(header->header_length == dbf::kHeaderSize + header->fields.size() * dbf::kDescriptorSize + 1);
  uint32_t widths = 1;
  for (const Field& f : header->fields) {
    Check(f.offset == static_cast<int>(widths));
    Check(f.width > 0 && (f.type == 'C' || f.type == 'N'));
    widths += static_cast<uint32_t>(f.width);
  }
  Check(header->record_length == widths);

  size_t reads = 0;
  ReadAtFn read = [&](uint64_t offset, std::span<uint8_t> out, size_t* got) {
    ++reads;
    size_t n = offset >= size ? 0 : std::min<uint64_t>(out.size(), size - offset);
    if (n > 0) std::memcpy(out.data(), data + offset, n);
    *got = n;
    return facilities::Status::Ok();
  };
  auto count = CountRecords(*header, size, read);
  Check(count.ok());
  const uint64_t whole = (size - header->header_length) / header->record_length;
  Check(header->header_length + uint64_t{*count} * header->record_length <= size);
  if (header->claimed_count >= whole) {
    Check(*count == whole);
  } else {
    Check(*count >= header->claimed_count);
    // Every record past the claim counted is not the end byte; the first
    // left out is.
    for (uint64_t r = header->claimed_count; r < *count; ++r) {
      Check(data[header->header_length + r * header->record_length] != dbf::kEndOfFile);
    }
    if (*count < whole)
      Check(data[header->header_length + uint64_t{*count} * header->record_length] == dbf::kEndOfFile);
  }

  std::vector<FieldSpec> specs;
  for (const Field& f : header->fields) specs.push_back({f.name, f.type, f.width, f.decimals});
  auto again = EmptyTableBytes(specs, Date{});
  if (again.ok()) {
    auto back = ParseTableHeader(again.value(), again->size());
    Check(back.ok() && back->claimed_count == 0 && back->fields.size() == header->fields.size());
    for (size_t i = 0; i < specs.size(); ++i) {
      const Field& f = back->fields[i];
      Check(f.name == specs[i].name && f.type == specs[i].type && f.width == specs[i].width &&
            f.decimals == specs[i].decimals && f.offset == header->fields[i].offset);
    }
  }
  return 0;
}
