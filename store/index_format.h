// The index file format of this store: a header that says what the file is
// and how it was built, the key expression, then one entry per record in
// key order. Every offset and size is named here once; the byte diagram is
// in docs/formats/index.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace store::ndx {

// Header, at offset 0. Integers are little-endian.
constexpr size_t kHeaderSize = 32;
constexpr size_t kMagicOffset = 0;  // 8 bytes: kMagic
constexpr size_t kMagicSize = 8;
constexpr size_t kVersionOffset = 8;            // 2 bytes: kVersion
constexpr size_t kKeyTypeOffset = 10;           // 1 byte: 'C' (text) or 'N' (number)
constexpr size_t kReservedOffset = 11;          // 1 byte: zero
constexpr size_t kKeyWidthOffset = 12;          // 2 bytes: bytes in each entry's key
constexpr size_t kExpressionLengthOffset = 14;  // 2 bytes: bytes of the key expression
constexpr size_t kTableRecordsOffset = 16;      // 4 bytes: records in the table when built
constexpr size_t kEntryCountOffset = 20;        // 4 bytes: entries that follow
constexpr size_t kChecksumOffset = 24;          // 4 bytes: CRC-32 of the file, this field as zeros
constexpr size_t kHeaderReservedOffset = 28;    // 4 bytes: zeros

// Then the key expression as text (kExpressionLengthOffset bytes), then the
// entries, each a record number and the key.
constexpr size_t kEntryRecnoSize = 4;  // 4 bytes: record number, 1-based

// "DTLINDEX" marks a file of this format.
constexpr uint8_t kMagic[kMagicSize] = {'D', 'T', 'L', 'I', 'N', 'D', 'E', 'X'};
constexpr uint16_t kVersion = 1;

// Numeric keys are 8 bytes that compare as bytes in the order of their
// values (see KeyExpression).
constexpr size_t kNumericKeyWidth = 8;
constexpr size_t kMaxExpressionLength = 255;

}  // namespace store::ndx
