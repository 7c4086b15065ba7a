#include "facilities/keyboard_locks.h"

#include <gtest/gtest.h>

namespace facilities {
namespace {

// A console whose flag byte lives in memory: bits 0-2 scroll, num, caps;
// bits 4-6 the console's defaults for them.
class FakeConsole : public ConsoleKeyboardLocks {
 public:
  explicit FakeConsole(unsigned char flags) : ConsoleKeyboardLocks(-1), flags_(flags) {}
  unsigned char flags_;
  bool refuse_set = false;
  bool unreadable = false;
  int sets = 0;

 protected:
  bool GetFlags(unsigned char& flags) override {
    if (unreadable) return false;
    flags = flags_;
    return true;
  }
  bool SetFlags(unsigned char flags) override {
    ++sets;
    if (refuse_set) return false;
    flags_ = flags;
    return true;
  }
};

TEST(KeyboardLocksTest, ProgramStateStartsOffAndReportsTheStateBefore) {
  MemoryKeyboardLocks locks;
  EXPECT_FALSE(CapsLock(locks));
  EXPECT_FALSE(CapsLock(locks, true));
  EXPECT_TRUE(CapsLock(locks));
  EXPECT_FALSE(NumLock(locks));  // the two are apart
  EXPECT_FALSE(NumLock(locks, true));
  EXPECT_TRUE(NumLock(locks, false));
  EXPECT_FALSE(NumLock(locks));
  EXPECT_TRUE(CapsLock(locks));
}

TEST(KeyboardLocksTest, ConsoleSwitchesOnlyItsOwnFlag) {
  // Scroll Lock on, Num and Caps off; defaults: Num on.
  FakeConsole console(0x21);
  EXPECT_FALSE(CapsLock(console, true));
  EXPECT_EQ(console.flags_, 0x25);
  EXPECT_FALSE(NumLock(console, true));
  EXPECT_EQ(console.flags_, 0x27);
  EXPECT_TRUE(CapsLock(console, false));
  EXPECT_EQ(console.flags_, 0x23);
  EXPECT_TRUE(NumLock(console));
  EXPECT_EQ(console.flags_, 0x23);
}

TEST(KeyboardLocksTest, ConsoleAlreadyOnIsLeftAlone) {
  FakeConsole console(0x06);
  EXPECT_TRUE(CapsLock(console, true));
  EXPECT_TRUE(NumLock(console, true));
  EXPECT_EQ(console.sets, 0);
}

TEST(KeyboardLocksTest, ConsoleThatRefusesOrCannotBeReadChangesNothing) {
  FakeConsole refusing(0x00);
  refusing.refuse_set = true;
  EXPECT_FALSE(CapsLock(refusing, true));
  EXPECT_FALSE(CapsLock(refusing));

  FakeConsole unreadable(0x04);
  unreadable.unreadable = true;
  EXPECT_FALSE(CapsLock(unreadable, true));
  EXPECT_EQ(unreadable.sets, 0);
}

TEST(KeyboardLocksTest, OutsideAVirtualConsoleTheProgramKeepsTheState) {
  // Tests never run on a virtual console; whatever the controlling
  // terminal, the locks opened must work as a state for the run.
  auto locks = OpenKeyboardLocks();
  if (dynamic_cast<ConsoleKeyboardLocks*>(locks.get()) != nullptr) GTEST_SKIP() << "on a virtual console";
  EXPECT_FALSE(CapsLock(*locks, true));
  EXPECT_TRUE(CapsLock(*locks));
}

}  // namespace
}  // namespace facilities
