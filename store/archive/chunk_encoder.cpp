#include "store/archive/chunk_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

namespace store::archive {
namespace {

constexpr int32_t kSegment = 8192;
// The bits of one segment: it covers at most kSegment bytes and a copy,
// no token takes more than 15 bits a byte it covers, and Put stores 8
// bytes at a time.
constexpr size_t kPutBufferSize = 2 * (kSegment + kEncoderMaxCopyLength) + 16;
constexpr uint32_t kUnreached = std::numeric_limits<uint32_t>::max();
// The distance of a copy that repeats a run: the nearest the match finder
// lists.
constexpr int32_t kRunDistance = 2;
// Past the reach of a copy of 2: where pair_key_ holds a cost above every
// path's.
constexpr int32_t kTooFarForTwo = static_cast<int32_t>(kShortCopyReach) + 1;
// A step's cheapest way in, packed so that one comparison picks it: the
// cost in bits above, then the token's length complemented, then its
// distance. Of equal costs the longer token wins, and of equal lengths the
// nearer copy, which is the token that reaches the step first when the
// steps are taken in order.
constexpr uint64_t kUnreachedStep = std::numeric_limits<uint64_t>::max();
constexpr uint64_t StepKey(uint32_t cost, int32_t length, int32_t distance) {
  return uint64_t{cost} << 32 | uint64_t{0xFFFFu - static_cast<uint32_t>(length)} << 16 |
         static_cast<uint32_t>(distance);
}
constexpr int32_t StepLength(uint64_t key) { return static_cast<int32_t>(0xFFFFu - ((key >> 16) & 0xFFFFu)); }
constexpr int32_t StepDistance(uint64_t key) { return static_cast<int32_t>(key & 0xFFFFu); }

}  // namespace

ChunkEncoder::ChunkEncoder(const ImplodeOptions& options, uint8_t dictionary_code)
    : options_(options),
      dictionary_code_(dictionary_code),
      tables_(Tables()),
      finder_(static_cast<int32_t>(DictionarySize(dictionary_code)), std::max(1, options.chain_depth),
              std::clamp(options.nice_length, 3, kEncoderMaxCopyLength), kEncoderMaxCopyLength),
      nice_length_(std::clamp(options.nice_length, 3, kEncoderMaxCopyLength)),
      put_buffer_(kPutBufferSize),
      steps_(kSegment + kEncoderMaxCopyLength + 2),
      path_(kSegment) {
  PrepareCosts();
}

void ChunkEncoder::Encode(const uint8_t* data, int32_t history, int32_t size, ChunkBits& out) {
  data_ = data;
  cur_ = history;
  end_ = size;
  out.bytes.clear();
  put_begin_ = put_buffer_.data();
  put_ = BitCursor{put_begin_, 0, 0};
  finder_.Reset(size);
  finder_.InsertRange(data, 0, history, size);
  while (cur_ < end_) {
    EncodeSegment();
    out.bytes.insert(out.bytes.end(), put_begin_, put_.at);
    put_.at = put_begin_;
  }
  out.bits = out.bytes.size() * 8 + static_cast<uint64_t>(put_.held);
  if (put_.held > 0) out.bytes.push_back(static_cast<uint8_t>(put_.bits));
}

// Appends the low `count` bits of `value` (count <= 32), bit 0 first, as
// BitWriter does, without a branch: the bits held are stored whole and the
// write point moves past the complete bytes among them.
inline void ChunkEncoder::BitCursor::Put(uint32_t value, int count) {
  bits |= static_cast<uint64_t>(value) << held;
  held += count;
  std::memcpy(at, &bits, 8);
  at += held >> 3;
  bits >>= held & ~7;
  held &= 7;
}

// Each cost also goes into a part of a step's key (see StepKey): a
// length's part holds its cost and the complemented length, a distance's
// its cost and the distance, so that their sum is the token's key.
void ChunkEncoder::PrepareCosts() {
  int flag = 1;
  for (int byte = 0; byte < kLiteralSymbols; ++byte) {
    literal_cost_[byte] = static_cast<uint32_t>(
        flag + (options_.coding == LiteralCoding::kCoded ? tables_.literal[byte].length : 8));
  }
  for (int length = kMinCopyLength; length <= kEncoderMaxCopyLength; ++length) {
    int symbol = kLengthSymbols - 1;
    while (kLengthBase[symbol] > length) --symbol;
    length_symbol_[length] = static_cast<uint8_t>(symbol);
    range_end_[symbol] = length;
    length_cost_[length] =
        static_cast<uint32_t>(flag + tables_.length[symbol].length + kLengthExtraBits[symbol]);
  }
  for (int32_t distance = 1; distance <= static_cast<int32_t>(kMaxDictionarySize); ++distance) {
    int high = (distance - 1) >> dictionary_code_;
    far_cost_[distance] = high < kDistanceSymbols
                              ? static_cast<uint32_t>(tables_.distance[high].length + dictionary_code_)
                              : kUnreached / 4;
    if (distance <= static_cast<int32_t>(kShortCopyReach)) {
      near_cost_[distance] = static_cast<uint32_t>(
          tables_.distance[(distance - 1) >> kShortCopyLowBits].length + kShortCopyLowBits);
    }
  }
  // The bits written for each literal, each length and each distance.
  for (int byte = 0; byte < kLiteralSymbols; ++byte) {
    const Code& code = tables_.literal[byte];
    head_field_[byte] = options_.coding == LiteralCoding::kCoded
                            ? Field{kLiteralFlag | uint32_t{code.bits} << 1, 1u + code.length}
                            : Field{kLiteralFlag | uint32_t{static_cast<uint8_t>(byte)} << 1, 9};
  }
  for (int length = kMinCopyLength; length <= kEncoderMaxCopyLength; ++length) {
    int symbol = length_symbol_[length];
    const Code& code = tables_.length[symbol];
    head_field_[kLiteralSymbols + length] =
        Field{kCopyFlag | uint32_t{code.bits} << 1 |
                  static_cast<uint32_t>(length - kLengthBase[symbol]) << (1 + code.length),
              1u + code.length + kLengthExtraBits[symbol]};
  }
  auto distance_field = [this](int32_t distance, int low_bits) {
    uint32_t stored = static_cast<uint32_t>(distance - 1);
    const Code& code = tables_.distance[std::min<uint32_t>(stored >> low_bits, kDistanceSymbols - 1)];
    return Field{uint32_t{code.bits} | (stored & ((1u << low_bits) - 1)) << code.length,
                 static_cast<uint32_t>(code.length + low_bits)};
  };
  for (int32_t distance = 1; distance <= static_cast<int32_t>(kMaxDictionarySize); ++distance) {
    distance_field_[0][distance] = distance_field(distance, dictionary_code_);
    if (distance <= static_cast<int32_t>(kShortCopyReach)) {
      distance_field_[1][distance] = distance_field(distance, kShortCopyLowBits);
    }
  }
  for (int byte = 0; byte < kLiteralSymbols; ++byte) literal_key_[byte] = StepKey(literal_cost_[byte], 1, 0);
  for (int length = kMinCopyLength; length <= kEncoderMaxCopyLength; ++length) {
    length_key_[length] = StepKey(length_cost_[length], length, 0);
  }
  for (int32_t distance = 1; distance <= static_cast<int32_t>(kMaxDictionarySize); ++distance) {
    far_key_[distance] = uint64_t{far_cost_[distance]} << 32 | static_cast<uint32_t>(distance);
    if (distance <= static_cast<int32_t>(kShortCopyReach)) {
      pair_key_[distance] = length_key_[kMinCopyLength] +
                            (uint64_t{near_cost_[distance]} << 32 | static_cast<uint32_t>(distance));
    }
  }
  pair_key_[kTooFarForTwo] = uint64_t{1} << 62;
  for (int range = 0; range < kLengthSymbols; ++range) range_key_[range] = length_key_[range_end_[range]];
}

// Weighs the steps from `step` on that lie further into the run of one
// byte the match finder listed last, as EncodeSegment would with the
// matches FindAndInsert lists there: the literal, the pair at distance 2,
// the rest of the run at distance 2 (its whole length only, see
// EncodeSegment) and the copies from earlier runs beyond its end. Returns
// the first step not weighed: past the run, or one where a copy is long
// enough to be taken at once, which EncodeSegment does. As there, the
// literal into the next step is held until that step is weighed.
int32_t ChunkEncoder::WeighRunSteps(int32_t step, int32_t limit) {
  uint64_t* steps = steps_.data();
  auto reach = [](uint64_t& way, uint64_t key) { way = std::min(way, key); };
  // The members read here are read once, before the loop (the places
  // weighed go on the finder's tables after it).
  const uint8_t* data = data_;
  const int32_t start = cur_;
  const int32_t nice = nice_length_;
  const int32_t run_end = finder_.ListedRunEnd();
  // A copy from here to past `run_end` reaches `nice` or the end (and is
  // taken at once) when its part past the run reaches `past_limit`, as
  // far as the end is from the run's.
  const int32_t past_limit = end_ - run_end;
  const uint64_t literal = literal_key_[data[start + step]];
  const uint64_t pair = pair_key_[kRunDistance];
  const uint64_t rest_of_run = far_key_[kRunDistance];
  // The earlier runs the finder gives for the rest of the run change only
  // as it passes their lengths (below `same_above`): they are asked for
  // again only then, and kept here with their distances' parts of the key.
  // Until then, each step's rest is shorter and the farthest copy no
  // nearer the end, so that none is taken at once if the first is not.
  struct Earlier {
    uint64_t distance_key;
    int32_t beyond;
    bool whole;  // a copy from two back is tried at its whole length only
  };
  Earlier earlier[MatchFinder::kMaxMatches];
  size_t earlier_count = 0;
  int32_t same_above = std::numeric_limits<int32_t>::max();
  uint64_t next = kUnreachedStep;
  uint64_t* at = steps + step;
  // The run's places listed last end four before its end (see
  // MatchFinder::InListedRun), and `step` is one of them.
  uint64_t* const stop = steps + std::min(limit, run_end - 3 - start);
  for (int32_t rest = run_end - (start + step); at != stop; ++at, --rest) {
    uint64_t way_in = std::min(*at, next);
    *at = way_in;
    next = kUnreachedStep;
    if (rest <= same_above) {
      std::span<const MatchFinder::EarlierRun> runs = finder_.EarlierRunsFor(rest);
      same_above = finder_.EarlierRunsFloor();
      int32_t beyond = runs.empty() ? 0 : runs.back().beyond;
      if (rest + beyond >= nice || beyond >= past_limit || runs.size() + 1 >= MatchFinder::kMaxMatches) break;
      earlier_count = runs.size();
      for (size_t k = 0; k < earlier_count; ++k) {
        earlier[k] = Earlier{far_key_[runs[k].distance], runs[k].beyond, runs[k].distance == kRunDistance};
      }
    }
    at[nice] = kUnreachedStep;
    uint64_t here = way_in & ~uint64_t{0xFFFFFFFFu};
    next = here + literal;
    reach(at[kMinCopyLength], here + pair);
    reach(at[rest], here + rest_of_run + length_key_[rest]);
    int32_t length = rest + 1;
    auto weigh = [&](const Earlier& run) {
      int32_t longest = rest + run.beyond;
      uint64_t from = here + run.distance_key;
      int top = length_symbol_[run.whole ? length : longest];
      for (int range = length_symbol_[length]; range < top; ++range) {
        reach(at[range_end_[range]], from + range_key_[range]);
      }
      reach(at[longest], from + length_key_[longest]);
      length = longest + 1;
    };
    if (earlier_count == 1) {
      weigh(earlier[0]);
    } else {
      for (size_t k = 0; k < earlier_count; ++k) weigh(earlier[k]);
    }
  }
  *at = std::min(*at, next);
  // The places weighed go on the finder's tables at once.
  int32_t weighed_to = static_cast<int32_t>(at - steps);
  if (weighed_to > step) finder_.InsertInRun(data, start + step, start + weighed_to);
  return weighed_to;
}

// The cheapest tokens over the next segment: a shortest path over exact
// bit costs, each step reached by a literal or a copy. A copy's cost only
// changes where its length code does, so of the lengths a match offers
// only the last of each length code's range is tried. The literal into the
// next step is held in a register until that step is weighed, so that the
// chain from one step's cost to the next does not pass through memory.
void ChunkEncoder::EncodeSegment() {
  const uint8_t* data = data_;
  int32_t start = cur_;
  int32_t limit = std::min(end_ - start, kSegment);
  uint64_t* steps = steps_.data();
  // A copy weighed here is shorter than `nice_length_` (a longer one is
  // taken at once), so every step it can reach holds a cost: on each step
  // the one `ahead` starts as unreached.
  const int32_t ahead = nice_length_;
  std::fill(steps + 1, steps + ahead + 1, kUnreachedStep);
  steps[0] = StepKey(0, 0, 0);
  // A token's key is the sum of its length's and its distance's parts
  // (see PrepareCosts), added to the cost of the step it leaves.
  auto reach = [](uint64_t& way, uint64_t key) { way = std::min(way, key); };
  // The matches follow one of length 0, so that the longest is the one
  // before the count even when there are none.
  Match listed[MatchFinder::kMaxMatches + 1];
  listed[0] = Match{0, 0};
  Match* matches = listed + 1;
  uint64_t next = kUnreachedStep;
  for (int32_t step = 0; step < limit; ++step) {
    int32_t pos = start + step;
    uint64_t way_in = std::min(steps[step], next);
    steps[step] = way_in;
    next = kUnreachedStep;
    if (finder_.InListedRun(pos)) {
      step = WeighRunSteps(step, limit);
      if (step == limit) break;
      pos = start + step;
      way_in = steps[step];
    }
    size_t found = finder_.FindAndInsert(data, pos, end_, matches);
    if (matches[static_cast<ptrdiff_t>(found) - 1].length >= nice_length_) {
      const Match& best = matches[found - 1];
      EmitPath(start, step);
      EmitCopy(best.length, best.distance);
      finder_.InsertRange(data, pos + 1, pos + best.length, end_);
      cur_ = pos + best.length;
      return;
    }
    uint64_t* at = steps + step;
    at[ahead] = kUnreachedStep;
    uint64_t here = way_in & ~uint64_t{0xFFFFFFFFu};
    next = here + literal_key_[data[pos]];
    if (found == 0) continue;
    // The nearest match gives a copy of 2 as well, when it is near enough
    // for one (pair_key_ is above every path's cost past kShortCopyReach).
    reach(at[kMinCopyLength], here + pair_key_[std::min(matches[0].distance, kTooFarForTwo)]);
    // Lengths from 3 on; a match of 2 can only be the first.
    int32_t length = kMinCopyLength + 1;
    for (size_t k = matches[0].length == kMinCopyLength; k < found; ++k) {
      int32_t distance = matches[k].distance;
      int32_t longest = matches[k].length;
      uint64_t from = here + far_key_[distance];
      // A copy from two bytes back continues a run (of one byte or of a
      // pair) that the next steps continue as well: only its whole length
      // is tried, which on catalogue tables costs a few bytes in millions
      // and spares most of the steps inside runs.
      int top = length_symbol_[distance == kRunDistance ? length : longest];
      for (int range = length_symbol_[length]; range < top; ++range) {
        reach(at[range_end_[range]], from + range_key_[range]);
      }
      reach(at[longest], from + length_key_[longest]);
      length = longest + 1;
    }
  }
  steps[limit] = std::min(steps[limit], next);
  EmitPath(start, limit);
  cur_ = start + limit;
}

inline void ChunkEncoder::EmitCopy(int32_t length, int32_t distance) {
  const Field& head = head_field_[kLiteralSymbols + length];
  const Field& tail = distance_field_[length == kMinCopyLength][distance];
  put_.Put(head.value | tail.value << head.bits, static_cast<int>(head.bits + tail.bits));
}

// Writes the cheapest tokens from `start` to `start + steps`: their keys
// are gathered from the last step back, then written first to last. A
// literal's bits are its head field and nothing after, a copy's its
// length's and its distance's, so each token's are found without a branch
// (literals and copies alternate too irregularly to predict).
void ChunkEncoder::EmitPath(int32_t start, int32_t steps) {
  uint64_t* last = path_.data() + path_.size();
  uint64_t* first = last;
  for (int32_t step = steps; step > 0; step -= StepLength(*first)) *--first = steps_[step];
  const uint8_t* data = data_ + start;
  BitCursor put = put_;
  for (const uint64_t* key = first; key != last; ++key) {
    int32_t length = StepLength(*key);
    // A literal's head is its byte's, kLiteralSymbols + 1 below where a
    // copy's length would put it.
    uint32_t literal = -static_cast<uint32_t>(length == 1);
    const Field& head = head_field_[kLiteralSymbols + length + ((*data - (kLiteralSymbols + 1u)) & literal)];
    const Field& tail = distance_field_[length == kMinCopyLength][StepDistance(*key)];
    put.Put(head.value | tail.value << head.bits, static_cast<int>(head.bits + tail.bits));
    data += length;
  }
  put_ = put;
}

}  // namespace store::archive
