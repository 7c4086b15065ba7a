// The decoder. Bits come through a 64-bit buffer refilled from an input
// buffer (eight bytes at a time where it can); codes are found by one table
// lookup on the next bits. Every field is checked against the bits really
// there, and every copy against the output produced, so no input can make
// it read or write out of bounds. The output keeps the last 4096 bytes as
// history and is handed on in pieces.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "store/archive/code_tables.h"
#include "store/archive/codec.h"

namespace store::archive {
namespace {

using facilities::Status;

constexpr size_t kInputSize = 16384;
constexpr size_t kHistory = kMaxDictionarySize;
constexpr size_t kFlushAt = kHistory + 32768;
// Room for the longest copy past kFlushAt and for 8-byte copy overshoot.
constexpr size_t kOutputSize = kFlushAt + kMaxCopyLength + 16;

class Exploder {
 public:
  Exploder(const ReadFn& read, const WriteFn& write, uint64_t max_output)
      : read_(read), write_(write), max_output_(max_output), tables_(Tables()), out_(kOutputSize) {}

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
      size_t want = std::min(kPieceSize, kInputSize - in_end_);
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

  template <bool kCoded>
  Status Decode(uint8_t dictionary_code) {
    for (;;) {
      if (out_pos_ >= kFlushAt) DISCOTEL_RETURN_IF_ERROR(Flush(false));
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
      if (distance > out_pos_) {
        return Status::Corrupt("archive copies from before the start of its output, at output byte " +
                               std::to_string(flushed_total_ + out_pos_ - flushed_pos_));
      }
      Copy(distance, length);
    }
  }

  // out[n] = out[n - distance] for each new byte n in turn.
  void Copy(size_t distance, size_t length) {
    uint8_t* dst = out_.data() + out_pos_;
    uint8_t* end = dst + length;
    out_pos_ += length;
    if (distance < 8) {
      // A repeat of period `distance` also repeats at any multiple of it;
      // lay down bytes one by one until a multiple of at least 8 reaches
      // only bytes already there, then copy in words.
      size_t period = distance * ((8 + distance - 1) / distance);
      size_t head = std::min(length, period - distance);
      for (size_t i = 0; i < head; ++i) dst[i] = *(dst + i - distance);
      dst += head;
      distance = period;
      if (dst >= end) return;
    }
    const uint8_t* src = dst - distance;
    do {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    } while (dst < end);
  }

  // Hands on everything not yet written and keeps the history.
  Status Flush(bool last) {
    size_t pending = out_pos_ - flushed_pos_;
    if (flushed_total_ + pending > max_output_) {
      return Status::InvalidInput("archive expands past the size limit");
    }
    for (size_t at = flushed_pos_; at < out_pos_; at += kPieceSize) {
      size_t piece = std::min(kPieceSize, out_pos_ - at);
      if (!write_(std::span<const uint8_t>(out_.data() + at, piece))) {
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

  const ReadFn& read_;
  const WriteFn& write_;
  uint64_t max_output_;
  const CodeTables& tables_;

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
  auto exploder = std::make_unique<Exploder>(read, write, max_output);
  return exploder->Run();
}

}  // namespace store::archive
