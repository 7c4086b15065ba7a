// The decoder. Bits come through a 64-bit buffer refilled from an input
// buffer (eight bytes at a time where it can); codes are found by one table
// lookup on the next bits. Every field is checked against the bits really
// there, and every copy against the output produced, so no input can make
// it read or write out of bounds. The output keeps the last 4096 bytes as
// history and is handed on in pieces.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "store/archive/code_tables.h"
#include "store/archive/codec.h"

namespace store::archive {
namespace {

using facilities::Status;

constexpr size_t kInputSize = kExplodeReadSize;
constexpr size_t kHistory = kMaxDictionarySize;
constexpr size_t kFlushAt = kHistory + 32768;

// A length code as the fast loop reads it: the next 7 bits (after the copy
// flag) give, in one lookup, the length's base, the bits of its code and
// how many extra bits follow.
struct LengthStep {
  uint16_t base;
  uint8_t code_bits;
  uint8_t extra_bits;
};

using LengthSteps = std::array<LengthStep, 1 << kMaxLengthCodeBits>;

const LengthSteps& LengthStepTable() {
  static const LengthSteps steps = [] {
    LengthSteps made{};
    const CodeTables& tables = Tables();
    for (size_t i = 0; i < made.size(); ++i) {
      const LookupEntry code = tables.length_lookup[i];
      made[i] = {kLengthBase[code.symbol], code.length, kLengthExtraBits[code.symbol]};
    }
    return made;
  }();
  return steps;
}

class Exploder {
 public:
  // The output handed on in pieces to `write`, or, with `take`, in blocks
  // of `block_size` new bytes filled in place.
  Exploder(const ReadFn& read, const WriteFn* write, const BlockFn* take, size_t block_size,
           uint64_t max_output)
      : read_(read),
        write_(write),
        take_(take),
        max_output_(max_output),
        flush_at_(take ? kHistory + block_size : kFlushAt),
        tables_(Tables()),
        lengths_(LengthStepTable()),
        out_(flush_at_ + kMaxCopyLength + 16) {}

  Status Run() {
    FillInput();
    if (in_end_ - in_pos_ < kHeaderSize) return Status::Corrupt("archive is shorter than its 2-byte header");
    uint8_t coding = in_[in_pos_];
    uint8_t dictionary_code = in_[in_pos_ + 1];
    if (coding > 1)
      return Status::Corrupt("archive header: unknown literal coding " + std::to_string(coding));
    if (dictionary_code < kMinDictionaryCode || dictionary_code > kMaxDictionaryCode) {
      return Status::Corrupt("archive header: unknown dictionary size code " +
                             std::to_string(dictionary_code));
    }
    in_pos_ += kHeaderSize;
    Status status = coding == 1 ? Decode<true>(dictionary_code) : Decode<false>(dictionary_code);
    if (!status.ok()) return status;
    return Flush(true);
  }

 private:
  // Moves the unread input to the front and reads until the buffer is full
  // or the input ends.
  void FillInput() {
    if (in_pos_ > 0) {
      std::memmove(in_, in_ + in_pos_, in_end_ - in_pos_);
      in_end_ -= in_pos_;
      in_pos_ = 0;
    }
    while (!in_done_ && in_end_ < kInputSize) {
      size_t want = kInputSize - in_end_;
      size_t got = read_(std::span<uint8_t>(in_ + in_end_, want));
      if (got == 0) {
        in_done_ = true;
      } else {
        in_end_ += std::min(got, want);
      }
    }
  }

  // Brings the bit buffer to at least 57 bits, or to all that is left.
  void Refill() {
    if (in_end_ - in_pos_ < 8 && !in_done_) FillInput();
    if (in_end_ - in_pos_ >= 8) {
      uint64_t word;
      std::memcpy(&word, in_ + in_pos_, 8);
      bits_ |= word << held_;
      size_t bytes = (63 - held_) >> 3;
      in_pos_ += bytes;
      held_ += static_cast<unsigned>(bytes) * 8;
      return;
    }
    while (held_ <= 56 && in_pos_ < in_end_) {
      bits_ |= static_cast<uint64_t>(in_[in_pos_++]) << held_;
      held_ += 8;
    }
  }

  void Drop(unsigned count) {
    bits_ >>= count;
    held_ -= count;
  }

  static Status Truncated() { return Status::Corrupt("archive ends before its end code"); }

  // Why the fast loop handed back.
  enum class FastStop { kMore, kEnd, kCopyTooFar };

  template <bool kCoded>
  Status Decode(uint8_t dictionary_code) {
    for (;;) {
      if (out_pos_ >= flush_at_) DISCOTEL_RETURN_IF_ERROR(Flush(false));
      if (in_end_ - in_pos_ < 8 && !in_done_) FillInput();
      if (in_end_ - in_pos_ >= 8) {
        const FastStop stop = DecodeFast<kCoded>(dictionary_code);
        if (stop == FastStop::kEnd) return Status::Ok();
        if (stop == FastStop::kCopyTooFar) return CopyTooFar();
        continue;
      }
      Refill();
      if (held_ == 0) return Truncated();
      if ((bits_ & 1) == 0) {
        unsigned literal;
        unsigned bits;
        if constexpr (kCoded) {
          const LookupEntry& entry = tables_.literal_lookup[(bits_ >> 1) & ((1u << kMaxLiteralCodeBits) - 1)];
          literal = entry.symbol;
          bits = 1u + entry.length;
        } else {
          literal = static_cast<unsigned>(bits_ >> 1) & 0xFF;
          bits = 9;
        }
        if (bits > held_) return Truncated();
        Drop(bits);
        out_[out_pos_++] = static_cast<uint8_t>(literal);
        continue;
      }
      const LookupEntry& code = tables_.length_lookup[(bits_ >> 1) & ((1u << kMaxLengthCodeBits) - 1)];
      unsigned extra_bits = kLengthExtraBits[code.symbol];
      unsigned bits = 1u + code.length + extra_bits;
      if (bits > held_) return Truncated();
      unsigned length = kLengthBase[code.symbol] +
                        (static_cast<unsigned>(bits_ >> (1 + code.length)) & ((1u << extra_bits) - 1));
      Drop(bits);
      if (length == kEndLength) return Status::Ok();
      if (held_ < kMaxDistanceCodeBits + kMaxDictionaryCode) Refill();
      const LookupEntry& high = tables_.distance_lookup[bits_ & ((1u << kMaxDistanceCodeBits) - 1)];
      unsigned low_bits = length == kMinCopyLength ? kShortCopyLowBits : dictionary_code;
      bits = high.length + low_bits;
      if (bits > held_) return Truncated();
      size_t distance = ((static_cast<size_t>(high.symbol) << low_bits) |
                         (static_cast<size_t>(bits_ >> high.length) & ((1u << low_bits) - 1))) +
                        1;
      Drop(bits);
      if (distance > out_pos_) return CopyTooFar();
      out_pos_ += Copy(out_.data() + out_pos_, distance, length);
    }
  }

  Status CopyTooFar() const {
    return Status::Corrupt("archive copies from before the start of its output, at output byte " +
                           std::to_string(flushed_total_ + out_pos_ - flushed_pos_));
  }

  // The decoding loop for as long as at least eight input bytes are left
  // beyond the bit buffer and the output has not reached its flush point:
  // every refill then brings the buffer to 56 bits or more, more than the
  // longest copy takes (30), so no field needs its check against the bits
  // there. The state lives in locals, which stores into the output (bytes,
  // that may alias anything) cannot make the compiler reload.
  template <bool kCoded>
  FastStop DecodeFast(unsigned dictionary_code) {
    const uint8_t* const in = in_;
    const size_t in_limit = in_end_ - 8;
    size_t in_pos = in_pos_;
    uint64_t bits = bits_;
    unsigned held = held_;
    uint8_t* const out = out_.data();
    size_t out_pos = out_pos_;
    const size_t flush_at = flush_at_;
    const CodeTables& tables = tables_;
    const LengthSteps& lengths = lengths_;
    FastStop stop = FastStop::kMore;
    while (in_pos <= in_limit && out_pos < flush_at) {
      uint64_t word;
      std::memcpy(&word, in + in_pos, 8);
      bits |= word << held;
      const unsigned bytes = (63 - held) >> 3;
      in_pos += bytes;
      held += bytes * 8;
      if ((bits & 1) == 0) {
        unsigned literal;
        unsigned taken;
        if constexpr (kCoded) {
          const LookupEntry entry = tables.literal_lookup[(bits >> 1) & ((1u << kMaxLiteralCodeBits) - 1)];
          literal = entry.symbol;
          taken = 1u + entry.length;
        } else {
          literal = static_cast<unsigned>(bits >> 1) & 0xFF;
          taken = 9;
        }
        bits >>= taken;
        held -= taken;
        out[out_pos++] = static_cast<uint8_t>(literal);
        continue;
      }
      const LengthStep step = lengths[(bits >> 1) & ((1u << kMaxLengthCodeBits) - 1)];
      const unsigned length =
          step.base + (static_cast<unsigned>(bits >> (1 + step.code_bits)) & ((1u << step.extra_bits) - 1));
      const unsigned length_bits = 1u + step.code_bits + step.extra_bits;
      bits >>= length_bits;
      held -= length_bits;
      if (length == kEndLength) {
        stop = FastStop::kEnd;
        break;
      }
      const LookupEntry high = tables.distance_lookup[bits & ((1u << kMaxDistanceCodeBits) - 1)];
      const unsigned low_bits = length == kMinCopyLength ? kShortCopyLowBits : dictionary_code;
      const size_t distance = ((static_cast<size_t>(high.symbol) << low_bits) |
                               (static_cast<size_t>(bits >> high.length) & ((1u << low_bits) - 1))) +
                              1;
      const unsigned distance_bits = high.length + low_bits;
      bits >>= distance_bits;
      held -= distance_bits;
      if (distance > out_pos) {
        stop = FastStop::kCopyTooFar;
        break;
      }
      out_pos += Copy(out + out_pos, distance, length);
    }
    in_pos_ = in_pos;
    bits_ = bits;
    held_ = held;
    out_pos_ = out_pos;
    return stop;
  }

  // dst[n] = dst[n - distance] for each new byte n in turn; `length`. It may
  // write up to 15 bytes past the copy's end, which the output has room for.
  static size_t Copy(uint8_t* dst, size_t distance, size_t length) {
    uint8_t* const end = dst + length;
    if (distance == 1) {
      // A run of one byte, as the blanks that fill a field.
      std::memset(dst, dst[-1], length);
      return length;
    }
    if (distance < 8) {
      // A repeat of period `distance` also repeats at any multiple of it;
      // lay down bytes one by one until a multiple of at least 8 reaches
      // only bytes already there, then copy in words.
      size_t period = distance * ((8 + distance - 1) / distance);
      size_t head = std::min(length, period - distance);
      for (size_t i = 0; i < head; ++i) dst[i] = *(dst + i - distance);
      dst += head;
      distance = period;
      if (dst >= end) return length;
    }
    const uint8_t* src = dst - distance;
    if (distance >= 16) {
      do {
        std::memcpy(dst, src, 16);
        dst += 16;
        src += 16;
      } while (dst < end);
      return length;
    }
    do {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    } while (dst < end);
    return length;
  }

  // Hands on everything not yet written and keeps the history.
  Status Flush(bool last) {
    size_t pending = out_pos_ - flushed_pos_;
    if (flushed_total_ + pending > max_output_) {
      return Status::InvalidInput("archive expands past the size limit");
    }
    if (take_ != nullptr) return HandOverBlock(last);
    for (size_t at = flushed_pos_; at < out_pos_; at += kPieceSize) {
      size_t piece = std::min(kPieceSize, out_pos_ - at);
      if (!(*write_)(std::span<const uint8_t>(out_.data() + at, piece))) {
        return Status::IoError("the expanded output could not be written");
      }
    }
    flushed_total_ += pending;
    if (!last && out_pos_ > kHistory) {
      std::memmove(out_.data(), out_.data() + out_pos_ - kHistory, kHistory);
      out_pos_ = kHistory;
    }
    flushed_pos_ = out_pos_;
    return Status::Ok();
  }

  // The block is handed on whole, for another block whose first bytes are
  // the history.
  Status HandOverBlock(bool last) {
    uint8_t history[kHistory];
    const size_t kept = last ? 0 : std::min(out_pos_, kHistory);
    std::memcpy(history, out_.data() + out_pos_ - kept, kept);
    const size_t size = out_.size();
    if (!(*take_)(out_, flushed_pos_, out_pos_))
      return Status::IoError("the expanded output could not be written");
    flushed_total_ += out_pos_ - flushed_pos_;
    if (out_.size() != size) out_.resize(size);
    std::memcpy(out_.data(), history, kept);
    out_pos_ = kept;
    flushed_pos_ = kept;
    return Status::Ok();
  }

  const ReadFn& read_;
  const WriteFn* write_;
  const BlockFn* take_;
  uint64_t max_output_;
  const size_t flush_at_;
  const CodeTables& tables_;
  const LengthSteps& lengths_;

  uint8_t in_[kInputSize];
  size_t in_pos_ = 0;
  size_t in_end_ = 0;
  bool in_done_ = false;
  uint64_t bits_ = 0;
  unsigned held_ = 0;

  std::vector<uint8_t> out_;
  size_t out_pos_ = 0;
  size_t flushed_pos_ = 0;
  uint64_t flushed_total_ = 0;
};

}  // namespace

Status Explode(const ReadFn& read, const WriteFn& write, uint64_t max_output) {
  auto exploder = std::make_unique<Exploder>(read, &write, nullptr, 0, max_output);
  return exploder->Run();
}

Status ExplodeInBlocks(const ReadFn& read, const BlockFn& take, size_t block_size, uint64_t max_output) {
  auto exploder = std::make_unique<Exploder>(read, nullptr, &take, block_size, max_output);
  return exploder->Run();
}

}  // namespace store::archive
