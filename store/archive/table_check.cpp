#include "store/archive/table_check.h"

#include <string>

namespace store::archive {
namespace {

using facilities::Status;

// The table file's header, as far as the check needs it.
constexpr size_t kHeaderSize = 32;
constexpr size_t kRecordCountOffset = 4;   // 4 bytes, little-endian
constexpr size_t kHeaderLengthOffset = 8;  // 2 bytes, little-endian
constexpr size_t kRecordLengthOffset = 10; // 2 bytes, little-endian
constexpr size_t kDescriptorSize = 32;
constexpr size_t kFieldWidthOffset = 16;
constexpr uint8_t kHeaderTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;

uint32_t Le(std::span<const uint8_t> at, size_t offset, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[offset + static_cast<size_t>(i)];
  return value;
}

Status Bad(const std::string& what) { return Status::Corrupt("expanded table is damaged: " + what); }

}  // namespace

Status CheckTableImage(std::span<const uint8_t> head, uint64_t size, uint8_t last_byte) {
  if (size < kHeaderSize + 1 || head.size() < kHeaderSize) return Bad("shorter than a table header");
  uint8_t version = head[0];
  if ((version & 0x07) != 0x03) return Bad("version byte " + std::to_string(version));
  uint64_t count = Le(head, kRecordCountOffset, 4);
  uint64_t header_length = Le(head, kHeaderLengthOffset, 2);
  uint64_t record_length = Le(head, kRecordLengthOffset, 2);
  if (header_length < kHeaderSize + 1 || header_length > size) {
    return Bad("header length " + std::to_string(header_length));
  }
  if (head.size() < header_length) return Bad("header cut short");
  // Descriptors, 32 bytes each, up to the terminator within the header.
  uint64_t widths = 1;  // the deleted flag
  size_t at = kHeaderSize;
  while (at < header_length && head[at] != kHeaderTerminator) {
    if (at + kDescriptorSize >= header_length) return Bad("field descriptors run past the header length");
    widths += head[at + kFieldWidthOffset];
    at += kDescriptorSize;
  }
  if (at >= header_length || at == kHeaderSize) return Bad("no field descriptors ended by 0x0D");
  if (record_length != widths) {
    return Bad("record length " + std::to_string(record_length) + " is not the fields' " + std::to_string(widths));
  }
  uint64_t body = header_length + count * record_length;
  bool exact = size == body;
  bool with_end_byte = size == body + 1 && last_byte == kEndOfFile;
  if (!exact && !with_end_byte) {
    return Bad(std::to_string(count) + " records of " + std::to_string(record_length) + " bytes after a " +
               std::to_string(header_length) + "-byte header do not make " + std::to_string(size) + " bytes");
  }
  return Status::Ok();
}

}  // namespace store::archive
