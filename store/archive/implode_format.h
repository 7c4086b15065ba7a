// The implode stream format: a 2-byte header (literal coding, dictionary
// size code), then LSB-first bit fields: tokens (0 + literal, or 1 + length
// + distance) up to the end code, the length 519. Every constant the encoder
// and decoder share is named here once; docs/formats/archive.md has the
// diagram.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace store::archive {

// Header, bytes 0 and 1.
constexpr size_t kHeaderSize = 2;
enum class LiteralCoding : uint8_t {
  kPlain = 0,  // a literal is its 8 bits
  kCoded = 1,  // a literal is a code of the fixed literal table
};
// Byte 1 is D: the dictionary holds 64 << D bytes, and copies longer than 2
// carry D low distance bits.
constexpr uint8_t kMinDictionaryCode = 4;
constexpr uint8_t kMaxDictionaryCode = 6;
constexpr size_t DictionarySize(uint8_t code) { return size_t{64} << code; }
constexpr size_t kMaxDictionarySize = 4096;

// Token flag bit.
constexpr uint32_t kLiteralFlag = 0;
constexpr uint32_t kCopyFlag = 1;

// Lengths: a length symbol 0..15 gives a base and a number of extra bits.
constexpr int kLengthSymbols = 16;
constexpr std::array<uint16_t, kLengthSymbols> kLengthBase = {2,  3,  4,  5,  6,  7,  8,   9,
                                                              10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<uint8_t, kLengthSymbols> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                  1, 2, 3, 4, 5, 6, 7, 8};
constexpr int kMinCopyLength = 2;
constexpr int kMaxCopyLength = 518;
// Symbol 15 with extra value 255: the end code, not a copy.
constexpr int kEndLength = 519;
// The longest copy other encoders write; keeping to it is a margin for
// decoders that might not take 517 and 518.
constexpr int kEncoderMaxCopyLength = 516;

// Distances: a high part coded with the distance table (0..63), then the
// low bits: 2 for a copy of length 2, D otherwise. The stored value is
// distance - 1.
constexpr int kDistanceSymbols = 64;
constexpr int kShortCopyLowBits = 2;
// A copy of length 2 reaches at most 64 << 2 bytes back.
constexpr size_t kShortCopyReach = 256;

constexpr int kLiteralSymbols = 256;
constexpr int kMaxLiteralCodeBits = 13;
constexpr int kMaxLengthCodeBits = 7;
constexpr int kMaxDistanceCodeBits = 8;

// The stream of an empty input is 4 bytes; one decoder refuses streams
// shorter than 5, so the encoder adds a zero byte after the end code then.
constexpr size_t kMinStreamSize = 5;

}  // namespace store::archive
