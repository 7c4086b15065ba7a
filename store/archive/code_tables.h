// The three fixed prefix codes of the implode format (literals, length
// symbols, distance high parts) for the encoder, as (bits, length) pairs to
// write as LSB-first integer fields, and for the decoder, as lookup tables
// indexed by the next bits of the stream.
#pragma once

#include <array>
#include <cstdint>

#include "store/archive/implode_format.h"

namespace store::archive {

struct Code {
  uint16_t bits;   // the code read as an LSB-first integer field
  uint8_t length;  // in bits
};

// A decoded symbol and the number of bits its code took.
struct LookupEntry {
  uint8_t symbol;
  uint8_t length;
};

struct CodeTables {
  std::array<Code, kLiteralSymbols> literal;
  std::array<Code, kLengthSymbols> length;
  std::array<Code, kDistanceSymbols> distance;
  // Indexed by the next kMax...CodeBits bits (the first bit in bit 0).
  std::array<LookupEntry, 1 << kMaxLiteralCodeBits> literal_lookup;
  std::array<LookupEntry, 1 << kMaxLengthCodeBits> length_lookup;
  std::array<LookupEntry, 1 << kMaxDistanceCodeBits> distance_lookup;
};

// Built once, on first use.
const CodeTables& Tables();

}  // namespace store::archive
