// The table file format: a fixed header, one descriptor per field, then
// fixed-length records and an end-of-file byte. Every offset, size and flag
// byte that the table store reads or writes is named here once; the byte
// diagram is in docs/formats/dbf.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace store::dbf {

// File header, at offset 0.
constexpr size_t kHeaderSize = 32;
constexpr size_t kVersionOffset = 0;        // 1 byte: kVersion
constexpr size_t kUpdateYearOffset = 1;     // 1 byte: year of the last update - 1900
constexpr size_t kUpdateMonthOffset = 2;    // 1 byte: 1..12
constexpr size_t kUpdateDayOffset = 3;      // 1 byte: 1..31
constexpr size_t kRecordCountOffset = 4;    // 4 bytes, little-endian
constexpr size_t kHeaderLengthOffset = 8;   // 2 bytes, little-endian: header + descriptors + terminator
constexpr size_t kRecordLengthOffset = 10;  // 2 bytes, little-endian: deleted flag + all field widths
// Bytes 12..31 are reserved and written as zeros.

// A table without memo fields.
constexpr uint8_t kVersion = 0x03;

// Field descriptor, 32 bytes each, from offset kHeaderSize.
constexpr size_t kDescriptorSize = 32;
constexpr size_t kFieldNameOffset = 0;  // 11 bytes: name, NUL-padded
constexpr size_t kFieldNameSize = 11;
constexpr size_t kMaxFieldNameLength = 10;  // the 11th byte is always NUL
constexpr size_t kFieldTypeOffset = 11;     // 1 byte: kCharacter or kNumeric
// Bytes 12..15 (field address in memory) are reserved and written as zeros.
constexpr size_t kFieldWidthOffset = 16;     // 1 byte
constexpr size_t kFieldDecimalsOffset = 17;  // 1 byte
// Bytes 18..31 are reserved and written as zeros.

constexpr uint8_t kCharacter = 'C';
constexpr uint8_t kNumeric = 'N';

// Widths this store accepts.
constexpr int kMaxCharacterWidth = 254;
constexpr int kMaxNumericWidth = 20;

// Ends the descriptors; the header length counts it.
constexpr uint8_t kHeaderTerminator = 0x0D;

// First byte of every record.
constexpr uint8_t kLive = ' ';
constexpr uint8_t kDeleted = '*';

// Follows the last record.
constexpr uint8_t kEndOfFile = 0x1A;

// Blank filling of character values and of numeric values on the left.
constexpr uint8_t kBlank = ' ';

}  // namespace store::dbf
