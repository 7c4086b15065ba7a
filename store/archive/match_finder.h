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
#include <span>
#include <vector>

namespace store::archive {

struct Match {
  int32_t length;
  int32_t distance;
};

class MatchFinder {
 public:
  // `window` is the farthest distance reported (at most 4096); distance 1 is
  // never reported. Chain entries looked at per position: `chain_depth`; the
  // search stops at a match of `nice_length` or `max_length`.
  MatchFinder(int32_t window, int chain_depth, int nice_length, int max_length);

  // Matches at `pos` of `data`, whose bytes are valid up to `end` (and
  // readable 4 bytes beyond), in order of increasing length and distance;
  // then records `pos`. Returns the number stored in `out` (room for
  // kMaxMatches).
  static constexpr size_t kMaxMatches = 64;
  size_t FindAndInsert(const uint8_t* data, int32_t pos, int32_t end, Match* out) {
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
  bool InListedRun(int32_t pos) const { return pos >= run_start_ + 2 && pos + 4 <= run_end_; }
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
    uint32_t pair = data[pos] * 0x0101u;
    prev2_[pos & kRingMask] = head2_[pair];
    head2_[pair] = pos;
  }
  // Records `pos` without searching (positions inside a copy).
  void Insert(const uint8_t* data, int32_t pos, int32_t end);
  // Records the positions from `from` up to `to` (a copy's inside), passing
  // over the insides of runs of one byte.
  void InsertRange(const uint8_t* data, int32_t from, int32_t to, int32_t end);
  // Forgets every position, for new data.
  void Reset();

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
  size_t FindInRun(const uint8_t* data, int32_t pos, int32_t end, int32_t limit, Match* out);
  size_t ListEarlierRuns(int32_t run, int32_t limit, Match* out);
  void KeepEarlierRuns(int32_t run);
  size_t AddEarlierRuns(const uint8_t* data, int32_t pos, int32_t run, int32_t end, int32_t limit, Match* out,
                        size_t found);

  static constexpr int kHash4Bits = 15;
  static constexpr int kHash3Bits = 14;
  int32_t window_;
  int chain_depth_;
  int nice_length_;
  int max_length_;
  std::vector<int32_t> head4_;  // latest position of each 4-byte hash, -1 for none
  std::vector<int32_t> head3_;  // latest position of each 3-byte hash
  std::vector<int32_t> head2_;  // latest position of each 2-byte pair
  std::vector<int32_t> prev_;   // earlier position of the same 4-byte hash, by position % kRing
  std::vector<int32_t> prev3_;  // earlier position of the same 3-byte hash, by position % kRing
  std::vector<int32_t> prev2_;  // earlier position of the same pair, by position % kRing
  // Earlier runs that may match the end of the current run (the one ending
  // just before `run_end_`, listed at `run_start_`), as EarlierRun says.
  int32_t run_start_ = -1;
  int32_t run_end_ = -1;
  size_t earlier_runs_ = 0;
  std::vector<EarlierRun> earlier_;
  // Of those, the ones ListEarlierRuns merges while the rest of the run
  // is more than `kept_floor_` and at most `kept_ceiling_`.
  std::vector<EarlierRun> kept_;
  size_t kept_runs_ = 0;
  int32_t kept_floor_ = 0;
  int32_t kept_ceiling_ = 0;
};

}  // namespace store::archive
