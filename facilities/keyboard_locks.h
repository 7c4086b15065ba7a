// Caps Lock and Num Lock: read at start-up and switched on (CapsLock,
// NumLock). On a Linux virtual console they are the console's keyboard
// lock flags; anywhere else (a terminal emulator, ssh) a state the program
// keeps for the run, both off at start, with no effect on typing.
#pragma once

#include <memory>
#include <optional>

namespace facilities {

class KeyboardLocks {
 public:
  virtual ~KeyboardLocks() = default;
  virtual bool caps_lock() = 0;
  virtual bool num_lock() = 0;
  virtual void SetCapsLock(bool on) = 0;
  virtual void SetNumLock(bool on) = 0;
};

// The state kept by the program.
class MemoryKeyboardLocks final : public KeyboardLocks {
 public:
  bool caps_lock() override { return caps_; }
  bool num_lock() override { return num_; }
  void SetCapsLock(bool on) override { caps_ = on; }
  void SetNumLock(bool on) override { num_ = on; }

 private:
  bool caps_ = false;
  bool num_ = false;
};

// The flags of a Linux virtual console (KDGKBLED / KDSKBLED on its tty).
// Only the one flag changes; the others, and the console's default flags,
// are written back as read. A switch the console refuses is left undone.
class ConsoleKeyboardLocks : public KeyboardLocks {
 public:
  // Takes ownership of `fd`, an open console tty.
  explicit ConsoleKeyboardLocks(int fd) : fd_(fd) {}
  ~ConsoleKeyboardLocks() override;
  bool caps_lock() override;
  bool num_lock() override;
  void SetCapsLock(bool on) override;
  void SetNumLock(bool on) override;

  // The console's flag byte (KDGKBLED), or nothing when it cannot be read.
  std::optional<unsigned char> ReadFlags();

 protected:
  // The two ioctls, apart so tests can stand in for a console.
  virtual bool GetFlags(unsigned char& flags);
  virtual bool SetFlags(unsigned char flags);

 private:
  bool Flag(unsigned char bit);
  void SetFlag(unsigned char bit, bool on);
  int fd_;
};

// The console's locks when the controlling terminal is a Linux virtual
// console, the program's own state otherwise.
std::unique_ptr<KeyboardLocks> OpenKeyboardLocks();

// True when the lock was on before the call; with an argument the lock is
// then switched on (true) or off (false).
bool CapsLock(KeyboardLocks& locks, std::optional<bool> on = std::nullopt);
bool NumLock(KeyboardLocks& locks, std::optional<bool> on = std::nullopt);

}  // namespace facilities
