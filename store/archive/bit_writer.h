// BitWriter: LSB-first bit fields appended to a byte vector, as the implode
// stream holds them. Used by the encoder, and by tests to build streams
// field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace store::archive {

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

  // Appends the low `count` bits of `value` (count <= 32), bit 0 first.
  void Put(uint32_t value, int count) {
    bits_ |= static_cast<uint64_t>(value) << held_;
    held_ += count;
    if (held_ >= 32) {
      uint8_t word[4] = {static_cast<uint8_t>(bits_), static_cast<uint8_t>(bits_ >> 8),
                         static_cast<uint8_t>(bits_ >> 16), static_cast<uint8_t>(bits_ >> 24)};
      out_.insert(out_.end(), word, word + 4);
      bits_ >>= 32;
      held_ -= 32;
    }
  }
  // Appends whole bytes, as Put(byte, 8) for each would: four at a time,
  // into room made for them at once.
  void PutBytes(const uint8_t* bytes, size_t count) {
    size_t words = count / 4;
    size_t at = out_.size();
    out_.resize(at + 4 * words);
    uint8_t* to = out_.data() + at;
    for (size_t word = 0; word < words; ++word) {
      uint32_t piece;
      std::memcpy(&piece, bytes + 4 * word, 4);
      bits_ |= static_cast<uint64_t>(piece) << held_;
      uint32_t low = static_cast<uint32_t>(bits_);
      std::memcpy(to + 4 * word, &low, 4);
      bits_ >>= 32;
    }
    for (size_t rest = 4 * words; rest < count; ++rest) Put(bytes[rest], 8);
  }
  // Writes the bits held, the last byte filled with 0-bits.
  void Finish() {
    while (held_ > 0) {
      out_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      held_ = held_ > 8 ? held_ - 8 : 0;
    }
  }
  // The bits put so far, those held included (before Finish).
  uint64_t bit_count() const { return out_.size() * 8 + static_cast<uint64_t>(held_); }

 private:
  std::vector<uint8_t>& out_;
  uint64_t bits_ = 0;
  int held_ = 0;
};

}  // namespace store::archive
