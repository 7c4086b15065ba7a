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
  finder_.Reset();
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
      near_key_[distance] = uint64_t{near_cost_[distance]} << 32 | static_cast<uint32_t>(distance);
    }
  }
}

// Weighs the steps from `step` on that lie further into the run of one
// byte the match finder listed last, as EncodeSegment would with the
// matches FindAndInsert lists there: the literal, the pair at distance 2,
// the rest of the run at distance 2 (its whole length only, see
// EncodeSegment) and the copies from earlier runs beyond its end. Returns
// the first step not weighed: past the run, or one where a copy is long
// enough to be taken at once, which EncodeSegment does.
inline int32_t ChunkEncoder::WeighRunSteps(int32_t step, int32_t limit) {
  uint64_t* steps = steps_.data();
  auto reach = [steps](int32_t to, uint64_t key) { steps[to] = std::min(steps[to], key); };
  const uint8_t* data = data_;
  const int32_t start = cur_;
  const int32_t run_end = finder_.ListedRunEnd();
  const uint64_t literal = literal_key_[data[start + step]];
  const uint64_t pair = length_key_[kMinCopyLength] + near_key_[kRunDistance];
  const uint64_t rest_of_run = far_key_[kRunDistance];
  for (; step < limit; ++step) {
    int32_t pos = start + step;
    if (!finder_.InListedRun(pos)) break;
    int32_t rest = run_end - pos;
    std::span<const MatchFinder::EarlierRun> earlier = finder_.EarlierRunsFor(rest);
    int32_t reach_limit = std::min({kEncoderMaxCopyLength, end_ - pos, nice_length_});
    if (rest >= reach_limit || earlier.size() + 1 >= MatchFinder::kMaxMatches ||
        (!earlier.empty() && rest + earlier.back().beyond >= reach_limit)) {
      break;
    }
    finder_.InsertInRun(data, pos);
    steps[step + kEncoderMaxCopyLength + 1] = kUnreachedStep;
    uint64_t here = steps[step] & ~uint64_t{0xFFFFFFFFu};
    reach(step + 1, here + literal);
    reach(step + kMinCopyLength, here + pair);
    reach(step + rest, here + rest_of_run + length_key_[rest]);
    int32_t length = rest + 1;
    for (const MatchFinder::EarlierRun& run : earlier) {
      int32_t longest = rest + run.beyond;
      uint64_t from = here + far_key_[run.distance];
      int top = run.distance == kRunDistance ? length_symbol_[length] : length_symbol_[longest];
      for (int range = length_symbol_[length]; range < top; ++range) {
        int32_t last = range_end_[range];
        reach(step + last, from + length_key_[last]);
      }
      reach(step + longest, from + length_key_[longest]);
      length = longest + 1;
    }
  }
  return step;
}

// The cheapest tokens over the next segment: a shortest path over exact
// bit costs, each step reached by a literal or a copy. A copy's cost only
// changes where its length code does, so of the lengths a match offers
// only the last of each length code's range is tried.
void ChunkEncoder::EncodeSegment() {
  const uint8_t* data = data_;
  int32_t start = cur_;
  int32_t limit = std::min(end_ - start, kSegment);
  uint64_t* steps = steps_.data();
  // Every step a copy from here can reach holds a cost: on each step the
  // one just past the farthest reach starts as unreached.
  std::fill(steps + 1, steps + kEncoderMaxCopyLength + 2, kUnreachedStep);
  steps[0] = StepKey(0, 0, 0);
  // A token's key is the sum of its length's and its distance's parts
  // (see PrepareCosts), added to the cost of the step it leaves.
  auto reach = [steps](int32_t step, uint64_t key) { steps[step] = std::min(steps[step], key); };
  Match matches[MatchFinder::kMaxMatches];
  for (int32_t step = 0; step < limit; ++step) {
    int32_t pos = start + step;
    if (finder_.InListedRun(pos)) {
      step = WeighRunSteps(step, limit);
      if (step == limit) break;
      pos = start + step;
    }
    size_t found = finder_.FindAndInsert(data, pos, end_, matches);
    if (found > 0 && matches[found - 1].length >= nice_length_) {
      const Match& best = matches[found - 1];
      EmitPath(start, step);
      EmitCopy(best.length, best.distance);
      finder_.InsertRange(data, pos + 1, pos + best.length, end_);
      cur_ = pos + best.length;
      return;
    }
    steps[step + kEncoderMaxCopyLength + 1] = kUnreachedStep;
    uint64_t here = steps[step] & ~uint64_t{0xFFFFFFFFu};
    reach(step + 1, here + literal_key_[data[pos]]);
    int32_t length = kMinCopyLength;
    for (size_t k = 0; k < found; ++k) {
      int32_t distance = matches[k].distance;
      int32_t longest = matches[k].length;
      if (length == kMinCopyLength) {
        if (distance <= static_cast<int32_t>(kShortCopyReach)) {
          reach(step + length, here + length_key_[length] + near_key_[distance]);
        }
        ++length;
      }
      uint64_t from = here + far_key_[distance];
      // A copy from two bytes back continues a run (of one byte or of a
      // pair) that the next steps continue as well: only its whole length
      // is tried, which on catalogue tables costs a few bytes in millions
      // and spares most of the steps inside runs.
      int top = distance == kRunDistance ? length_symbol_[length] : length_symbol_[longest];
      for (int range = length_symbol_[length]; range < top; ++range) {
        int32_t last = range_end_[range];
        reach(step + last, from + length_key_[last]);
      }
      if (length <= longest) {
        reach(step + longest, from + length_key_[longest]);
        length = longest + 1;
      }
    }
  }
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
    uint32_t literal = -static_cast<uint32_t>(length == 1);
    const Field& head = head_field_[(*data & literal) | ((kLiteralSymbols + length) & ~literal)];
    const Field& tail = distance_field_[length == kMinCopyLength][StepDistance(*key)];
    put.Put(head.value | tail.value << head.bits, static_cast<int>(head.bits + tail.bits));
    data += length;
  }
  put_ = put;
}

}  // namespace store::archive
