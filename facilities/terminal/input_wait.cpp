/*
 * Hands out terminal bytes one at a time from a buffer, and refills it with poll and read once it
 * is empty. A signal, seen by flag or wake pipe, ends the wait for a first byte. Bytes already
 * buffered go out before the flags are looked at.
 */
#include "facilities/terminal/input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "facilities/terminal/terminal_signals.h"

namespace facilities {

using terminal_signals::DrainWakePipe;
using terminal_signals::FlagsPending;
using terminal_signals::g_shutdown;
using terminal_signals::g_wake_pipe;

int InputSource::NextByte(int timeout_ms) {
  if (next_ < length_) return buffer_[next_++];
  bool first = timeout_ms <= 0;
  if (first && FlagsPending()) return kInterrupted;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
  int ready = poll(fds, first ? 2 : 1, timeout_ms);
  if (ready < 0) return kInterrupted;  // EINTR: a signal came
  if (ready == 0) return kTimeout;
  if (first && (fds[1].revents & POLLIN)) {
    DrainWakePipe();
    if (FlagsPending()) return kInterrupted;
  }
  // Only the wake pipe was ready; read could block here.
  if (fds[0].revents == 0) return kInterrupted;
  ssize_t got = read(fd_, buffer_, sizeof buffer_);
  if (got > 0) {
    length_ = static_cast<size_t>(got);
    next_ = 0;
    return buffer_[next_++];
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return kInterrupted;
  // End of input or an error: the terminal is gone, as on a hang-up.
  g_shutdown = 1;
  return kInterrupted;
}

}  // namespace facilities
