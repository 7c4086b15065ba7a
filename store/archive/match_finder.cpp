#include "store/archive/match_finder.h"

#include <algorithm>
#include <cstring>

namespace store::archive {
namespace {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Bytes of a and b equal from the start, at most `limit`.
inline int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t limit) {
  int32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff != 0) return n + (__builtin_ctzll(diff) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

MatchFinder::MatchFinder(int32_t window, int chain_depth, int nice_length, int max_length)
    : window_(window),
      chain_depth_(chain_depth),
      nice_length_(nice_length),
      max_length_(max_length),
      head3_(size_t{1} << kHashBits, -1),
      head2_(size_t{1} << 16, -1),
      prev_(kRing, -1) {}

namespace {
inline uint32_t Hash3(const uint8_t* p, int bits) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
  return (v * 2654435761u) >> (32 - bits);
}
inline uint32_t Pair(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
}  // namespace

size_t MatchFinder::FindAndInsert(const uint8_t* data, int32_t pos, int32_t end, Match* out) {
  size_t found = 0;
  int32_t limit = std::min(max_length_, end - pos);
  if (limit < 2) return 0;
  const uint8_t* here = data + pos;
  int32_t pair_at = head2_[Pair(here)];
  if (pair_at >= 0) {
    int32_t distance = pos - pair_at;
    if (distance >= 2 && distance <= 256) out[found++] = Match{2, distance};
  }
  head2_[Pair(here)] = pos;
  if (limit < 3) return found;

  uint32_t hash = Hash3(here, kHashBits);
  int32_t candidate = head3_[hash];
  prev_[pos % kRing] = candidate;
  head3_[hash] = pos;

  int32_t best = 2;
  uint32_t first4 = limit >= 4 ? Load32(here) : 0;
  for (int depth = chain_depth_; candidate >= 0 && depth > 0; --depth) {
    int32_t distance = pos - candidate;
    if (distance > window_) break;
    const uint8_t* there = data + candidate;
    // Cheap rejections first: the byte that would make the match longer,
    // then the first bytes.
    if (distance >= 2 && there[best] == here[best] && (best < 3 || limit < 4 || Load32(there) == first4)) {
      int32_t length = CommonLength(there, here, limit);
      if (length > best) {
        out[found++] = Match{length, distance};
        best = length;
        if (length >= nice_length_ || length >= limit || found == kMaxMatches) break;
      }
    }
    int32_t next = prev_[candidate % kRing];
    if (next >= candidate) break;  // the slot was reused by a newer position
    candidate = next;
  }
  return found;
}

void MatchFinder::Insert(const uint8_t* data, int32_t pos, int32_t end) {
  if (end - pos < 2) return;
  head2_[Pair(data + pos)] = pos;
  if (end - pos < 3) return;
  uint32_t hash = Hash3(data + pos, kHashBits);
  prev_[pos % kRing] = head3_[hash];
  head3_[hash] = pos;
}

void MatchFinder::Shift(int32_t by) {
  auto shift = [by](std::vector<int32_t>& table) {
    for (int32_t& at : table) at = at >= by ? at - by : -1;
  };
  shift(head3_);
  shift(head2_);
  shift(prev_);
}

}  // namespace store::archive
