/*
 * Reads and switches the lock flags through ioctls on the controlling terminal, or falls back to
 * state in memory when that terminal does not answer them. The accessors go through Flag and
 * SetFlag, which reach the console only by the two virtual ioctl wrappers.
 */
#include "facilities/keyboard_locks.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace facilities {

ConsoleKeyboardLocks::~ConsoleKeyboardLocks() {
  if (fd_ >= 0) close(fd_);
}

bool ConsoleKeyboardLocks::GetFlags(unsigned char& flags) {
  // KDGKBLED writes one byte: the flags in bits 0-2, the defaults in 4-6.
  char value = 0;
  if (ioctl(fd_, KDGKBLED, &value) != 0) return false;
  flags = static_cast<unsigned char>(value);
  return true;
}

bool ConsoleKeyboardLocks::SetFlags(unsigned char flags) {
  // KDSKBLED takes the byte as its argument value.
  return ioctl(fd_, KDSKBLED, static_cast<unsigned long>(flags)) == 0;
}

std::optional<unsigned char> ConsoleKeyboardLocks::ReadFlags() {
  unsigned char flags = 0;
  if (!GetFlags(flags)) return std::nullopt;
  return flags;
}

// Flags that cannot be read count as off.
bool ConsoleKeyboardLocks::Flag(unsigned char bit) {
  auto flags = ReadFlags();
  return flags && (*flags & bit) != 0;
}

// The whole byte is written back, so it is read first to keep the other bits: 0x21 with Caps Lock
// (4) on becomes 0x25. An unchanged byte is not written.
void ConsoleKeyboardLocks::SetFlag(unsigned char bit, bool on) {
  auto flags = ReadFlags();
  if (!flags) return;
  unsigned char wanted = on ? (*flags | bit) : (*flags & ~bit);
  if (wanted != *flags) SetFlags(static_cast<unsigned char>(wanted));
}

bool ConsoleKeyboardLocks::caps_lock() { return Flag(K_CAPSLOCK); }
bool ConsoleKeyboardLocks::num_lock() { return Flag(K_NUMLOCK); }
void ConsoleKeyboardLocks::SetCapsLock(bool on) { SetFlag(K_CAPSLOCK, on); }
void ConsoleKeyboardLocks::SetNumLock(bool on) { SetFlag(K_NUMLOCK, on); }

std::unique_ptr<KeyboardLocks> OpenKeyboardLocks() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    // The object owns fd from here, so a failed probe closes it on leaving this block.
    auto console = std::make_unique<ConsoleKeyboardLocks>(fd);
    // Only a virtual console answers KDGKBLED.
    if (console->ReadFlags()) return console;
  }
  return std::make_unique<MemoryKeyboardLocks>();
}

bool CapsLock(KeyboardLocks& locks, std::optional<bool> on) {
  // Read before the switch, since the caller gets the earlier state even if the change is refused.
  bool before = locks.caps_lock();
  if (on) locks.SetCapsLock(*on);
  return before;
}

bool NumLock(KeyboardLocks& locks, std::optional<bool> on) {
  bool before = locks.num_lock();
  if (on) locks.SetNumLock(*on);
  return before;
}

}  // namespace facilities
