// The encoder's match finder: hash chains over 3-byte prefixes, and the
// latest place of every 2-byte pair for copies of length 2. For a position
// it lists, nearest first, each distance that gives a longer match than all
// nearer ones, so each length is paired with the nearest (cheapest) distance
// that reaches it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace store::archive {

struct Match {
  int32_t length;
  int32_t distance;
};

class MatchFinder {
 public:
  // `window` is the farthest distance reported (at most 4096); distance 1 is
  // never reported. Candidates looked at per position: `chain_depth`; the
  // search stops at a match of `nice_length` or `max_length`.
  MatchFinder(int32_t window, int chain_depth, int nice_length, int max_length);

  // Matches at `pos` of `data`, whose bytes are valid up to `end`, in order
  // of increasing length and distance; then records `pos`. Returns the
  // number stored in `out` (room for kMaxMatches).
  static constexpr size_t kMaxMatches = 64;
  size_t FindAndInsert(const uint8_t* data, int32_t pos, int32_t end, Match* out);
  // Records `pos` without searching (positions inside a copy).
  void Insert(const uint8_t* data, int32_t pos, int32_t end);
  // The data moved down by `by` bytes, a multiple of kRing.
  void Shift(int32_t by);

  static constexpr int32_t kRing = 4096;

 private:
  static constexpr int kHashBits = 15;
  int32_t window_;
  int chain_depth_;
  int nice_length_;
  int max_length_;
  std::vector<int32_t> head3_;  // latest position of each 3-byte hash, -1 for none
  std::vector<int32_t> head2_;  // latest position of each 2-byte pair
  std::vector<int32_t> prev_;   // earlier position of the same hash, by position % kRing
};

}  // namespace store::archive
