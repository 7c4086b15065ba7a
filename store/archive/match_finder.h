// The encoder's match finder: hash chains over 4-byte prefixes, chains of
// 3-byte hashes for copies of length 3, and the latest places of every
// 2-byte pair for copies of length 2; runs of one byte are followed through
// the places where earlier runs end. For a position it lists, nearest
// first, each distance that gives a longer match than all nearer ones, so
// each length is paired with the nearest (cheapest) distance that reaches it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace store::archive {

// The byte reads and hashes the match finder is built on.
namespace match_bytes {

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

// Multiplicative hashes of the first 4 and the first 3 bytes of a 4-byte read.
inline uint32_t Hash4(uint32_t first4, int bits) { return (first4 * 2654435761u) >> (32 - bits); }
inline uint32_t Hash3(uint32_t first4, int bits) { return ((first4 << 8) * 2654435761u) >> (32 - bits); }
inline uint32_t Pair(uint32_t first4) { return first4 & 0xFFFFu; }

}  // namespace match_bytes

struct Match {
  int32_t length;
  int32_t distance;
};

class MatchFinder {
 public:
  // `window` is the farthest distance reported (at most 4096); distance 1 is
  // never reported. Chain entries looked at per position: `chain_depth` (at
  // least 1); the search stops at a match of `nice_length` or `max_length`.
  MatchFinder(int32_t window, int chain_depth, int nice_length, int max_length);

  // Matches at `pos` of `data`, whose bytes are valid up to `end` (and
  // readable 4 bytes beyond), in order of increasing length and distance;
  // then records `pos`. Returns the number stored in `out` (room for
  // kMaxMatches).
  static constexpr size_t kMaxMatches = 64;
  [[gnu::always_inline]] size_t FindAndInsert(const uint8_t* data, int32_t pos, int32_t end, Match* out) {
    // Further into the run of one byte listed last, only the rest of the
    // run changes from one position to the next: the pair table takes the
    // place and the run's matches are listed again.
    if (InListedRun(pos)) {
      InsertInRun(data, pos);
      int32_t rest = run_end_ - pos;
      out[0] = Match{rest, 2};
      return ListEarlierRuns(rest, std::min(max_length_, end - pos), out);
    }
    return Find(data, pos, end, out);
  }

  // Whether `pos` lies further into the run of one byte listed last, with
  // two of it before and four to go. There FindAndInsert lists the rest of
  // the run at distance 2, then a copy for each of the earlier runs that
  // EarlierRunsFor gives, reaching `beyond` bytes past the run's end.
  bool InListedRun(int32_t pos) const { return static_cast<uint32_t>(pos - listed_from_) <= listed_span_; }
  int32_t ListedRunEnd() const { return run_end_; }
  // Earlier runs at least as long as the last `rest` bytes of the run
  // listed last and followed by the bytes after it, nearest first, each
  // matching further beyond than the ones before it.
  // An earlier run: how far back, how long, and how many bytes after it
  // match those after ours.
  struct EarlierRun {
    int32_t distance;
    int32_t length;
    int32_t beyond;
  };
  std::span<const EarlierRun> EarlierRunsFor(int32_t rest) {
    KeepEarlierRuns(rest);
    return {kept_.data(), kept_runs_};
  }
  // EarlierRunsFor gives the same runs as it last gave while the rest is
  // smaller than it was then but above this.
  int32_t EarlierRunsFloor() const { return kept_floor_; }
  // Records a place further into the run listed last, as FindAndInsert
  // does, without listing its matches.
  void InsertInRun(const uint8_t* data, int32_t pos) {
    Tables& t = *tables_;
    uint32_t pair = data[pos] * 0x0101u;
    t.prev2[pos & kRingMask] = t.head2[pair];
    t.head2[pair] = pos + base_;
  }
  // Records the places from `from` up to `to` further into the run listed
  // last, as InsertInRun would one after another. Of them only the last
  // can be the nearest of its pair, and only its earlier place is ever
  // looked up (as one byte back), so only those two are written.
  void InsertInRun(const uint8_t* data, int32_t from, int32_t to) {
    Tables& t = *tables_;
    uint32_t pair = data[from] * 0x0101u;
    int32_t last = to - 1;
    t.prev2[last & kRingMask] = last > from ? last - 1 + base_ : t.head2[pair];
    t.head2[pair] = last + base_;
  }
  // Records `pos` without searching (positions inside a copy).
  void Insert(const uint8_t* data, int32_t pos, int32_t end);
  // Records the positions from `from` up to `to` (a copy's inside), passing
  // over the insides of runs of one byte.
  void InsertRange(const uint8_t* data, int32_t from, int32_t to, int32_t end);
  // Forgets every position, for new data of `size` bytes.
  void Reset(int32_t size);

  static constexpr int32_t kRing = 4096;
  static constexpr int32_t kRingMask = kRing - 1;

 private:
  // Whether `pos` lies in a run of one byte, with two of it before and four
  // to go (`first4`, the next four bytes). Such places are not recorded on
  // the chains, which would otherwise fill with the run.
  static bool InRun(const uint8_t* here, int32_t pos, int32_t limit, uint32_t first4) {
    return pos >= 2 && limit >= 4 && here[-1] == here[0] && here[-2] == here[0] &&
           first4 == here[0] * 0x01010101u;
  }
  size_t Find(const uint8_t* data, int32_t pos, int32_t end, Match* out);
  size_t FindNearEdge(const uint8_t* data, int32_t pos, int32_t end, Match* out);
  // Records `pos` (`at` in the tables) as the latest place of `pair` and
  // puts the nearest earlier place of it, as a copy of 2, in out[0].
  // Returns 1 when a copy of 2 may reach that far back, else 0.
  size_t ListPair(uint32_t pair, int32_t pos, int32_t at, Match* out);
  // Further down the 3-byte chain from `three_at`: the distance of the
  // nearest place with the same three bytes (and their difference with
  // `first4` in `diff`), 0 where the chain's depth runs out first, and -1
  // where the chain leaves the window first.
  int32_t FurtherThree(const uint8_t* here, int32_t at, int32_t three_at, uint32_t first4, uint32_t& diff);
  size_t FindInRun(const uint8_t* data, int32_t pos, int32_t end, int32_t limit, Match* out);
  size_t ListEarlierRuns(int32_t run, int32_t limit, Match* out);
  // Chooses the runs ListEarlierRuns takes for a rest of `run` bytes, again
  // only where the rest has passed the length of an earlier run.
  void KeepEarlierRuns(int32_t run) {
    if (run <= kept_floor_ || run > kept_ceiling_) ChooseKeptRuns(run);
  }
  void ChooseKeptRuns(int32_t run);
  size_t AddEarlierRuns(const uint8_t* data, int32_t pos, int32_t run, int32_t end, int32_t limit, Match* out,
                        size_t found);

  // What the tables hold for no position: far enough back to be out of
  // every window.
  static constexpr int32_t kEmpty = -(1 << 30);
  // The tables hold each position `base_` higher than it is (a multiple
  // of kRing, so that the ring slots stay the same). Each new data's
  // positions begin a window past the last data's, where no old entry is
  // near enough to be taken, so that forgetting them needs no refill; only
  // where the numbers would pass kHighest are the tables refilled. The
  // positions of the data in use are below `high_`.
  static constexpr int32_t kHighest = 1 << 29;
  int32_t base_ = 0;
  int32_t high_ = kHighest;
  static constexpr int kHash4Bits = 15;
  static constexpr int kHash3Bits = 14;
  int32_t window_;
  int chain_depth_;
  int nice_length_;
  int max_length_;
  // The tables in one block, so that each lies at a fixed offset from it.
  struct Tables {
    int32_t head4[1 << kHash4Bits];  // latest position of each 4-byte hash, kEmpty for none
    int32_t head3[1 << kHash3Bits];  // latest position of each 3-byte hash
    int32_t head2[1 << 16];          // latest position of each 2-byte pair
    int32_t prev4[kRing];            // earlier position of the same 4-byte hash, by position % kRing
    int32_t prev3[kRing];            // earlier position of the same 3-byte hash, by position % kRing
    int32_t prev2[kRing];            // earlier position of the same pair, by position % kRing
  };
  std::unique_ptr<Tables> tables_;
  // Earlier runs that may match the end of the current run (the one ending
  // just before `run_end_`, listed at `run_start_`), as EarlierRun says.
  int32_t run_start_ = -1;
  int32_t run_end_ = -1;
  // The places InListedRun holds, from `listed_from_` on; none for kNever.
  static constexpr int32_t kNever = 1 << 30;
  int32_t listed_from_ = kNever;
  uint32_t listed_span_ = 0;
  void ListRun(int32_t start, int32_t end) {
    run_start_ = start;
    run_end_ = end;
    listed_from_ = start + 2 <= end - 4 ? start + 2 : kNever;
    listed_span_ = listed_from_ == kNever ? 0 : static_cast<uint32_t>(end - 4 - listed_from_);
  }
  size_t earlier_runs_ = 0;
  std::vector<EarlierRun> earlier_;
  // Of those, the ones ListEarlierRuns merges while the rest of the run
  // is more than `kept_floor_` and at most `kept_ceiling_`.
  std::vector<EarlierRun> kept_;
  size_t kept_runs_ = 0;
  int32_t kept_floor_ = 0;
  int32_t kept_ceiling_ = 0;
};

// The common case is compiled into the caller's loop; the rest is not.
[[gnu::always_inline]] inline size_t MatchFinder::ListPair(uint32_t pair, int32_t pos, int32_t at,
                                                           Match* out) {
  Tables& t = *tables_;
  int32_t pair_at = t.head2[pair];
  t.prev2[pos & kRingMask] = pair_at;
  t.head2[pair] = at;
  // One byte back is no distance a copy may use: the place before it is
  // taken instead. Chosen without branches, as the pairs vary too much to
  // predict.
  int32_t before = t.prev2[(pos - 1) & kRingMask];
  pair_at = pair_at == at - 1 ? before : pair_at;
  int32_t pair_distance = at - pair_at;
  out[0] = Match{2, pair_distance};
  return static_cast<uint32_t>(pair_distance - 2) <= 254u;
}

[[gnu::always_inline]] inline size_t MatchFinder::Find(const uint8_t* data, int32_t pos, int32_t end,
                                                       Match* out) {
  Tables& t = *tables_;
  // Fewer than four bytes left or fewer than two before: one of the two is
  // negative.
  if (((end - pos - 4) | (pos - 2)) < 0) return FindNearEdge(data, pos, end, out);
  const int32_t limit = std::min(max_length_, end - pos);
  const uint8_t* here = data + pos;
  const uint32_t first4 = match_bytes::Load32(here);
  // Byte k of `changes` is nonzero where here[k - 2] and here[k - 1] differ.
  const uint64_t around = match_bytes::Load64(here - 2);
  const uint64_t changes = around ^ (around >> 8);

  // The next position's table entries are fetched while this one is
  // weighed: they are seldom in the nearest cache.
  uint32_t next4 = match_bytes::Load32(here + 1);
  __builtin_prefetch(&t.head2[match_bytes::Pair(next4)]);
  __builtin_prefetch(&t.head3[match_bytes::Hash3(next4, kHash3Bits)]);
  __builtin_prefetch(&t.head4[match_bytes::Hash4(next4, kHash4Bits)]);

  uint32_t pair = match_bytes::Pair(first4);
  // Where the tables record this position.
  const int32_t at = pos + base_;
  size_t found = ListPair(pair, pos, at, out);
  // Two of one byte before and four to go: inside a run.
  if ((changes & 0xFF'FFFF'FFFFull) == 0) return FindInRun(data, pos, end, limit, out);

  uint32_t hash3 = match_bytes::Hash3(first4, kHash3Bits);
  int32_t three_at = t.head3[hash3];
  t.prev3[pos & kRingMask] = three_at;
  t.head3[hash3] = at;
  // The nearest place with the same three bytes, passing over other bytes
  // of the same hash and one byte back, no distance a copy may use. Where
  // the chain ends before its depth does, no place in the window has the
  // same three bytes, and none the same four.
  int32_t three_distance = at - three_at;
  uint32_t three_diff = 0;
  bool no_three = three_distance > window_;
  if (!no_three) {
    three_diff = match_bytes::Load32(here - three_distance) ^ first4;
    // Seldom: the nearest place is of another three bytes, or one back.
    if ((three_diff & 0xFFFFFFu) != 0 || three_distance < 2) {
      three_distance = FurtherThree(here, at, three_at, first4, three_diff);
      no_three = three_distance < 0;
    }
  }
  if (three_distance <= 0) three_diff = 0;  // none found
  int32_t best = 2;
  // Longer matches here are found again on the 4-byte chain.
  if (three_diff != 0) {
    found -= found > 0 && out[0].distance >= three_distance;
    out[found++] = Match{3, three_distance};
    best = 3;
  }

  uint32_t hash4 = match_bytes::Hash4(first4, kHash4Bits);
  int32_t candidate = t.head4[hash4];
  t.prev4[pos & kRingMask] = candidate;
  t.head4[hash4] = at;
  const int32_t enough = std::min(nice_length_, limit);
  for (int depth = no_three ? 0 : chain_depth_; depth > 0; --depth) {
    int32_t distance = at - candidate;
    if (distance > window_) break;
    const uint8_t* there = here - distance;
    // Cheap rejections first: the first four bytes and the byte that would
    // make the match longer.
    if (distance >= 2 && ((match_bytes::Load32(there) ^ first4) | (there[best] ^ here[best])) == 0) {
      int32_t length = 4 + match_bytes::CommonLength(there + 4, here + 4, limit - 4);
      if (length > best) {
        // A longer match that is also nearer outdoes the short ones before it.
        while (found > 0 && out[found - 1].distance >= distance) --found;
        out[found++] = Match{length, distance};
        best = length;
        if (length >= enough || found == kMaxMatches) break;
      }
    }
    int32_t next = t.prev4[candidate & kRingMask];
    if (next >= candidate) break;  // the slot was reused by a newer position
    candidate = next;
  }
  // Where a run of one byte begins, the chain holds only the beginnings of
  // earlier runs, which match no further than the shorter of the two runs;
  // a longer earlier run followed by the same bytes matches from inside.
  if ((changes & 0xFF'FFFF'0000ull) == 0 && best < enough) {
    int32_t run = 1 + match_bytes::CommonLength(here + 1, here, limit - 1);
    if (run < limit) found = AddEarlierRuns(data, pos, run, end, limit, out, found);
  }
  return found;
}

}  // namespace store::archive
