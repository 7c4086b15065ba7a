/*
 * Turns three constant lists of code lengths into the codes the encoder writes and the tables the
 * decoder indexes. BuildCodes derives each code's bits from the lengths alone, and BuildLookup
 * then spreads those codes over the indexes they can begin. Build runs both for the three
 * alphabets, codes first, and Tables hands out the one shared, read-only result.
 */
#include "store/archive/code_tables.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <vector>

namespace store::archive {
namespace {

// Code lengths; the codes follow from them (see BuildCodes).
constexpr std::array<uint8_t, kLiteralSymbols> kLiteralCodeLengths = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 10
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 20
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 30
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 40
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 50
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 60
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // A0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // B0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // C0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // D0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // E0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // F0
};

// The lengths must fill the code space exactly, or some lookup entries would stay unset: in 7-bit
// patterns, 32 + 48 + 24 + 16 + 6 + 2 = 128.
constexpr std::array<uint8_t, kLengthSymbols> kLengthCodeLengths = {3, 2, 3, 3, 4, 4, 4, 5,
                                                                    5, 5, 5, 6, 6, 6, 7, 7};

constexpr std::array<uint8_t, kDistanceSymbols> kDistanceCodeLengths = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,  // 0..21
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,  // 22..43
    7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,        // 44..63
};

// The stream carries each code as the complement of the canonical code for
// these lengths (symbols ordered by length, then value), most significant
// bit first. Read LSB-first, that is the complement bit-reversed.
void BuildCodes(std::span<const uint8_t> lengths, std::span<Code> codes) {
  std::vector<int> order(lengths.size());
  std::iota(order.begin(), order.end(), 0);
  // Stability keeps symbols of equal length in rising order, on which their codes depend.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
  uint32_t canonical = 0;
  int previous_length = lengths[order[0]];
  bool first = true;
  for (int symbol : order) {
    int length = lengths[symbol];
    // Among the length symbols, symbol 1 comes first with 00; symbol 0, one bit longer, gets (0 +
    // 1) << 1 = 010, then symbol 2 gets 011.
    if (!first) canonical = (canonical + 1) << (length - previous_length);
    first = false;
    previous_length = length;
    uint32_t stream = ~canonical & ((1u << length) - 1);
    uint32_t lsb_value = 0;
    // Symbol 2's 011, complemented to 100, reverses to 001, so its first stream bit lands in bit
    // 0.
    for (int bit = 0; bit < length; ++bit) lsb_value |= ((stream >> (length - 1 - bit)) & 1u) << bit;
    codes[symbol] = Code{static_cast<uint16_t>(lsb_value), static_cast<uint8_t>(length)};
  }
}

// Every index whose low `length` bits equal a code's bits decodes to it.
void BuildLookup(std::span<const Code> codes, int index_bits, std::span<LookupEntry> lookup) {
  for (size_t symbol = 0; symbol < codes.size(); ++symbol) {
    const Code& code = codes[symbol];
    // The bits above a code belong to whatever follows it, so each value of them gets an entry: a
    // 2-bit code of value 3 in a 7-bit index fills 3, 7, 11 and so on to 127. No code may be
    // longer than index_bits.
    for (uint32_t high = 0; high < (1u << (index_bits - code.length)); ++high) {
      lookup[code.bits | (high << code.length)] = LookupEntry{static_cast<uint8_t>(symbol), code.length};
    }
  }
}

CodeTables Build() {
  CodeTables tables;
  BuildCodes(kLiteralCodeLengths, tables.literal);
  BuildCodes(kLengthCodeLengths, tables.length);
  BuildCodes(kDistanceCodeLengths, tables.distance);
  BuildLookup(tables.literal, kMaxLiteralCodeBits, tables.literal_lookup);
  BuildLookup(tables.length, kMaxLengthCodeBits, tables.length_lookup);
  BuildLookup(tables.distance, kMaxDistanceCodeBits, tables.distance_lookup);
  return tables;
}

}  // namespace

const CodeTables& Tables() {
  // A local static is initialised under a lock, so several threads may make the first call at
  // once.
  static const CodeTables tables = Build();
  return tables;
}

}  // namespace store::archive
