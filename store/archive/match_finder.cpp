#include "store/archive/match_finder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace store::archive {
namespace {

using match_bytes::CommonLength;
using match_bytes::Hash3;
using match_bytes::Hash4;
using match_bytes::Load32;
using match_bytes::Load64;
using match_bytes::Pair;

// Bytes equal to `byte` just before `p`, at most `limit`, 8 at a time;
// `limit_back` bytes before `p` are readable (at least `limit`).
inline int32_t SameBefore(const uint8_t* p, uint8_t byte, int32_t limit, int32_t limit_back) {
  const uint64_t all = byte * 0x0101010101010101ull;
  int32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t diff = Load64(p - n - 8) ^ all;
    if (diff != 0) return n + (__builtin_clzll(diff) >> 3);
    n += 8;
  }
  if (n == limit) return n;
  // Fewer than 8 left: the 8 bytes ending `limit` before `p` are read at
  // once where they lie in the data (the bytes above the last few are
  // known to equal `byte`, or lie past the limit).
  if (limit >= 8) {
    uint64_t diff = Load64(p - limit) ^ all;
    return diff == 0 ? limit : limit - 8 + (__builtin_clzll(diff) >> 3);
  }
  if (limit_back >= 8) {
    uint64_t diff = Load64(p - 8) ^ all;
    return std::min(limit, __builtin_clzll(diff | 1) >> 3);
  }
  while (n < limit && p[-n - 1] == byte) ++n;
  return n;
}

}  // namespace

MatchFinder::MatchFinder(int32_t window, int chain_depth, int nice_length, int max_length)
    : window_(window),
      chain_depth_(std::max(chain_depth, 1)),
      nice_length_(nice_length),
      max_length_(max_length),
      tables_(std::make_unique<Tables>()),
      earlier_(static_cast<size_t>(std::max(chain_depth, 1))),
      kept_(static_cast<size_t>(std::max(chain_depth, 1))) {
  Reset(kHighest);
}

int32_t MatchFinder::FurtherThree(const uint8_t* here, int32_t at, int32_t three_at, uint32_t first4,
                                  uint32_t& diff) {
  const Tables& t = *tables_;
  for (int depth = chain_depth_ - 1; depth > 0; --depth) {
    int32_t next = t.prev3[three_at & kRingMask];
    if (next >= three_at) return -1;  // the slot was reused by a newer position
    three_at = next;
    int32_t distance = at - three_at;
    if (distance > window_) return -1;
    diff = Load32(here - distance) ^ first4;
    if ((diff & 0xFFFFFFu) == 0 && distance >= 2) return distance;
  }
  return 0;
}

// Find where fewer than four bytes are left or fewer than two lie before.
size_t MatchFinder::FindNearEdge(const uint8_t* data, int32_t pos, int32_t end, Match* out) {
  Tables& t = *tables_;
  int32_t limit = std::min(max_length_, end - pos);
  if (limit < 2) return 0;
  const uint8_t* here = data + pos;
  // Bytes past `limit` are readable but not part of the input: masked off.
  uint32_t first4 = Load32(here);
  if (limit < 4) first4 &= limit == 2 ? 0xFFFFu : 0xFFFFFFu;

  const int32_t at = pos + base_;
  uint32_t pair = Pair(first4);
  size_t found = ListPair(pair, pos, at, out);
  if (limit < 3) return found;
  if (InRun(here, pos, limit, first4)) return FindInRun(data, pos, end, limit, out);

  uint32_t hash3 = Hash3(first4, kHash3Bits);
  int32_t three_at = t.head3[hash3];
  t.prev3[pos & kRingMask] = three_at;
  t.head3[hash3] = at;
  int32_t three_distance = 0;
  for (int depth = chain_depth_; depth > 0 && at - three_at <= window_; --depth) {
    const uint8_t* there = here - (at - three_at);
    if (at - three_at >= 2 && there[0] == here[0] && there[1] == here[1] && there[2] == here[2]) {
      three_distance = at - three_at;
      break;
    }
    int32_t next = t.prev3[three_at & kRingMask];
    if (next >= three_at) break;
    three_at = next;
  }
  int32_t best = 2;
  if (three_distance > 0 && (limit == 3 || here[3 - three_distance] != here[3])) {
    if (found > 0 && out[found - 1].distance >= three_distance) --found;
    out[found++] = Match{3, three_distance};
    best = 3;
  }
  if (limit < 4) return found;

  uint32_t hash4 = Hash4(first4, kHash4Bits);
  int32_t candidate = t.head4[hash4];
  t.prev4[pos & kRingMask] = candidate;
  t.head4[hash4] = at;
  for (int depth = chain_depth_; depth > 0; --depth) {
    int32_t distance = at - candidate;
    if (distance > window_) break;
    const uint8_t* there = here - distance;
    if (distance >= 2 && there[best] == here[best] && Load32(there) == first4) {
      int32_t length = CommonLength(there, here, limit);
      if (length > best) {
        while (found > 0 && out[found - 1].distance >= distance) --found;
        out[found++] = Match{length, distance};
        best = length;
        if (length >= nice_length_ || length >= limit || found == kMaxMatches) break;
      }
    }
    int32_t next = t.prev4[candidate & kRingMask];
    if (next >= candidate) break;
    candidate = next;
  }
  if (first4 == here[0] * 0x01010101u && best < limit && best < nice_length_) {
    int32_t run = 1 + CommonLength(here + 1, here, limit - 1);
    if (run < limit) found = AddEarlierRuns(data, pos, run, end, limit, out, found);
  }
  return found;
}

// Inside a run of one byte, with at least two before and four to go, every
// match no longer than the rest of the run is outdone by distance 2, and a
// longer one needs an earlier run, at least as long, followed by the same
// bytes.
size_t MatchFinder::FindInRun(const uint8_t* data, int32_t pos, int32_t end, int32_t limit, Match* out) {
  const uint8_t* here = data + pos;
  // Further into the run listed last, its end is known.
  int32_t run = pos < run_end_ && pos > run_start_ ? run_end_ - pos : CommonLength(here - 2, here, limit);
  size_t found = 0;
  out[found++] = Match{run, 2};
  if (run >= limit) return found;
  if (pos < run_end_ && pos > run_start_) return ListEarlierRuns(run, limit, out);
  return AddEarlierRuns(data, pos, run, end, limit, out, found);
}

// Further into the run listed last, with `out` holding the match at
// distance 2 alone: what AddEarlierRuns would merge, taken from the runs
// that are longest beyond the end so far in distance order among those at
// least as long as the rest of ours. That choice changes only where the
// rest of the run passes the length of an earlier run.
size_t MatchFinder::ListEarlierRuns(int32_t run, int32_t limit, Match* out) {
  KeepEarlierRuns(run);
  size_t count = 1;
  int32_t best = run;
  for (size_t e = 0; e < kept_runs_ && count < kMaxMatches; ++e) {
    if (e > 0 && (best >= limit || best >= nice_length_)) break;
    int32_t length = std::min(run + kept_[e].beyond, limit);
    if (length > best) out[count++] = Match{length, kept_[e].distance}, best = length;
  }
  return count;
}

// Chooses the runs ListEarlierRuns takes for a rest of `run` bytes, and the
// rests that the same choice serves.
// Without branches: which runs are shorter than the rest varies too much
// to predict. Each run is stored where the next kept one goes, and kept
// by counting it.
void MatchFinder::ChooseKeptRuns(int32_t run) {
  size_t kept = 0;
  int32_t floor = 0;
  int32_t ceiling = std::numeric_limits<int32_t>::max();
  int32_t top = 0;
  const EarlierRun* earlier = earlier_.data();
  EarlierRun* to = kept_.data();
  for (size_t e = 0; e < earlier_runs_; ++e) {
    const EarlierRun here = earlier[e];
    // All ones for a run shorter than the rest, else none.
    int32_t shorter = -static_cast<int32_t>(here.length < run);
    floor = std::max(floor, here.length & shorter);
    ceiling = std::min(ceiling, here.length | (shorter & std::numeric_limits<int32_t>::max()));
    to[kept] = here;
    kept += static_cast<size_t>((here.beyond > top) & (shorter == 0));
    top = std::max(top, here.beyond & ~shorter);
  }
  kept_runs_ = kept;
  kept_floor_ = floor;
  kept_ceiling_ = ceiling;
}

// Merges into `out` (its `found` matches, nearest first) the matches that
// earlier runs give at `pos`, where a run of `run` bytes begins. Such a
// run's last three bytes and the byte after it hash as ours do, so those
// are found through the chain of the place three before the run's end. The
// places on that chain serve every position of the run: what changes from
// one position to the next is only how much of the earlier run is needed.
size_t MatchFinder::AddEarlierRuns(const uint8_t* data, int32_t pos, int32_t run, int32_t end, int32_t limit,
                                   Match* out, size_t found) {
  Tables& t = *tables_;
  const uint8_t* here = data + pos;
  int32_t tail = pos + run;  // the first byte after the run
  if (tail != run_end_) {
    ListRun(pos, tail);
    earlier_runs_ = 0;
    kept_floor_ = std::numeric_limits<int32_t>::max();
    int32_t reach = std::min(max_length_, end - tail);
    int32_t candidate = t.head4[Hash4(Load32(data + tail - 3), kHash4Bits)];
    for (int depth = chain_depth_; depth > 0; --depth) {
      int32_t distance = tail - 3 + base_ - candidate;
      if (distance > window_) break;
      int32_t after = tail - distance;
      // The earlier run's length, as far as ours goes.
      int32_t same = SameBefore(data + after, here[0], std::min(run, after), after);
      int32_t beyond = CommonLength(data + after, data + tail, reach);
      if (same >= 4 && beyond > 0 && distance >= 2)
        earlier_[earlier_runs_++] = EarlierRun{distance, same, beyond};
      int32_t next = t.prev4[candidate & kRingMask];
      if (next >= candidate) break;
      candidate = next;
    }
  }
  // Both lists run nearest first; a match is kept when it is longer than
  // every nearer one. With no earlier run as long as ours, that is `out`.
  size_t first = 0;
  while (first < earlier_runs_ && earlier_[first].length < run) ++first;
  if (first == earlier_runs_) return found;
  Match merged[kMaxMatches];
  size_t count = 0;
  size_t k = 0;
  int32_t best = 0;
  auto keep = [&](Match m) {
    if (m.length > best && count < kMaxMatches) merged[count++] = m, best = m.length;
  };
  for (size_t e = first; e < earlier_runs_ && best < limit && best < nice_length_; ++e) {
    const EarlierRun& earlier = earlier_[e];
    if (earlier.length < run) continue;
    for (; k < found && out[k].distance < earlier.distance; ++k) keep(out[k]);
    keep(Match{std::min(run + earlier.beyond, limit), earlier.distance});
  }
  for (; k < found; ++k) keep(out[k]);
  std::copy_n(merged, count, out);
  return count;
}

void MatchFinder::Insert(const uint8_t* data, int32_t pos, int32_t end) {
  Tables& t = *tables_;
  int32_t left = end - pos;
  if (left < 2) return;
  uint32_t first4 = Load32(data + pos);
  if (left < 4) first4 &= left == 2 ? 0xFFFFu : 0xFFFFFFu;
  const int32_t at = pos + base_;
  uint32_t pair = Pair(first4);
  t.prev2[pos & kRingMask] = t.head2[pair];
  t.head2[pair] = at;
  if (left < 3) return;
  if (left >= 4 && InRun(data + pos, pos, left, first4)) return;
  uint32_t hash3 = Hash3(first4, kHash3Bits);
  t.prev3[pos & kRingMask] = t.head3[hash3];
  t.head3[hash3] = at;
  if (left < 4) return;
  uint32_t hash4 = Hash4(first4, kHash4Bits);
  t.prev4[pos & kRingMask] = t.head4[hash4];
  t.head4[hash4] = at;
}

void MatchFinder::InsertRange(const uint8_t* data, int32_t from, int32_t to, int32_t end) {
  Tables& t = *tables_;
  for (int32_t pos = from; pos < to; ++pos) {
    int32_t left = end - pos;
    if (left >= 4 && InRun(data + pos, pos, left, Load32(data + pos))) {
      // The run's inside goes on the pair table only, as its last place.
      int32_t run = CommonLength(data + pos - 2, data + pos, std::min(left, to - pos + 3));
      int32_t last = pos + run - 4;
      uint32_t pair = Pair(Load32(data + last));
      t.prev2[last & kRingMask] = t.head2[pair];
      t.head2[pair] = last + base_;
      pos = last;
      continue;
    }
    Insert(data, pos, end);
  }
}

void MatchFinder::Reset(int32_t size) {
  ListRun(-1, -1);
  earlier_runs_ = 0;
  kept_floor_ = std::numeric_limits<int32_t>::max();
  // The new data begins past the window of the last one's end.
  int64_t next = (int64_t{high_} + window_ + kRing) & ~int64_t{kRingMask};
  if (next + size < kHighest) {
    base_ = static_cast<int32_t>(next);
    high_ = base_ + size;
    return;
  }
  base_ = 0;
  high_ = size;
  Tables& t = *tables_;
  auto clear = [](auto& table) { std::fill(std::begin(table), std::end(table), kEmpty); };
  clear(t.head4);
  clear(t.head3);
  clear(t.head2);
  clear(t.prev4);
  clear(t.prev3);
  clear(t.prev2);
}

}  // namespace store::archive
