// The encoder of one chunk of input: the match finder lists candidate
// copies at each position, and since every code is fixed, the cheapest
// token sequence over a segment of input is a shortest path over exact bit
// costs. A match of `nice_length` or more is taken at once, which ends the
// segment. The tokens depend only on the chunk and the history before it,
// so chunks can be encoded on any thread and joined in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/archive/code_tables.h"
#include "store/archive/codec.h"
#include "store/archive/match_finder.h"

namespace store::archive {

// The match finder reads a few bytes past the input it is given.
constexpr int32_t kChunkSlack = 8;

// The bits of one chunk's tokens, and how many of them there are (the last
// byte is filled with 0-bits). Written by a thread of its own, so it shares
// no cache line with another.
struct alignas(64) ChunkBits {
  std::vector<uint8_t> bytes;
  uint64_t bits = 0;
};

// Encodes chunks, one at a time, each held whole in memory after the bytes
// of history that a copy may reach back into.
class alignas(64) ChunkEncoder {
 public:
  ChunkEncoder(const ImplodeOptions& options, uint8_t dictionary_code);

  // Encodes data[history, size): data[0, history) is the input just before
  // it, and data must be readable kChunkSlack bytes past `size`.
  void Encode(const uint8_t* data, int32_t history, int32_t size, ChunkBits& out);

 private:
  void PrepareCosts();
  void EncodeSegment();
  // Kept out of EncodeSegment, whose registers its own loop would crowd.
  [[gnu::noinline]] int32_t WeighRunSteps(int32_t step, int32_t limit);
  void EmitPath(int32_t start, int32_t steps);
  void EmitCopy(int32_t length, int32_t distance);

  ImplodeOptions options_;
  uint8_t dictionary_code_;
  const CodeTables& tables_;
  MatchFinder finder_;
  int32_t nice_length_;

  const uint8_t* data_ = nullptr;
  int32_t cur_ = 0;
  int32_t end_ = 0;
  // The write point of a segment's bits: whole bytes up to `at`, then
  // `held` (under 8) bits in `bits`. The tokens are written through a copy
  // held in locals, since the stores of whole bytes (which may alias
  // anything) would otherwise send it back to memory at each token.
  struct BitCursor {
    uint8_t* at;
    uint64_t bits;
    int held;
    void Put(uint32_t value, int count);
  };
  // The bits of the segment being written, from `put_begin_` in
  // `put_buffer_`; each segment's whole bytes go to the chunk's when it ends.
  std::vector<uint8_t> put_buffer_;
  uint8_t* put_begin_ = nullptr;
  BitCursor put_ = {};

  // The cheapest way into each step of a segment (see StepKey), and the
  // keys of the steps on the cheapest path through it.
  std::vector<uint64_t> steps_;
  std::vector<uint64_t> path_;

  uint32_t literal_cost_[kLiteralSymbols] = {};
  uint32_t length_cost_[kEncoderMaxCopyLength + 1] = {};
  uint8_t length_symbol_[kEncoderMaxCopyLength + 1] = {};
  ptrdiff_t range_end_[kLengthSymbols] = {};  // the longest length of each length code
  uint32_t far_cost_[kMaxDictionarySize + 1] = {};
  uint32_t near_cost_[kShortCopyReach + 1] = {};
  // A token's bits as Put takes them: the value, then how many.
  struct Field {
    uint32_t value;
    uint32_t bits;
  };
  // The first part of a token's bits: a literal's whole, by byte, then a
  // copy's length, by kLiteralSymbols + length.
  Field head_field_[kLiteralSymbols + kEncoderMaxCopyLength + 1] = {};
  // The rest of a copy's, by distance, for copies longer than 2, then for
  // copies of 2; nothing at distance 0, as a literal's key has.
  Field distance_field_[2][kMaxDictionarySize + 1] = {};
  uint64_t literal_key_[kLiteralSymbols] = {};
  uint64_t length_key_[kEncoderMaxCopyLength + 1] = {};
  uint64_t far_key_[kMaxDictionarySize + 1] = {};
  uint64_t pair_key_[kShortCopyReach + 2] = {};  // a copy of 2's whole key, by distance
  uint64_t range_key_[kLengthSymbols] = {};      // length_key_ of each range's end
};

}  // namespace store::archive
