// The wait for the terminal's keys: its input, waited on together with the
// wake pipe of terminal_signals, so that a signal breaks the wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "facilities/terminal/key_decoder.h"

namespace facilities {

// The terminal's input, waited on together with the wake pipe. A first
// byte (timeout < 0 or 0) is waited for until a signal breaks the wait; the
// rest of a sequence (timeout > 0) is waited for on the input alone, so a
// resize in the middle of a sequence does not cut it. The end of input
// counts as a hang-up.
class InputSource final : public ByteSource {
 public:
  explicit InputSource(int fd) : fd_(fd) {}

  int NextByte(int timeout_ms) override;

 private:
  int fd_;
  uint8_t buffer_[256];
  size_t length_ = 0;
  size_t next_ = 0;
};

}  // namespace facilities
