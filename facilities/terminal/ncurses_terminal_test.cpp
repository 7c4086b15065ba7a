/*
 * Runs the real NcursesTerminal on the slave side of a pseudo-terminal while the test holds the
 * master side. Typed bytes go in through the master and drawn output comes back from it, so the
 * checks see the actual control sequences. Each test sets the size before the terminal is
 * constructed, because the constructor already measures and may draw. Signals are raised by the
 * test itself, and the abort test runs in a child process since it ends the program.
 */
#include "facilities/terminal/ncurses_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "facilities/keys.h"

namespace facilities {
namespace {

// The terminal on a pseudo-terminal: the test plays the terminal emulator
// on the master side, reading what the program draws and typing keys.
class NcursesTerminalTest : public testing::Test {
 protected:
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. With
  // ESCDELAY unset the decoder uses its default delay.
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("ESCDELAY");
  }
  // The terminal goes first: its destructor still writes to the slave to restore it, so the
  // descriptors must be open until then.
  void TearDown() override {
    terminal_.reset();
    Drain();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Both ends share one window size, so what is set on the master is what HandleResize reads from
  // the slave.
  void SetSize(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }
  // A size below 25 x 80 makes the constructor ask for a larger one and wait up to about half a
  // second for SIGWINCH.
  void Open(int rows = 25, int cols = 80) {
    SetSize(rows, cols);
    terminal_ = std::make_unique<NcursesTerminal>(slave_, slave_);
  }
  // Everything the program has written so far.
  std::string Drain() {
    std::string out;
    char buffer[4096];
    pollfd fd = {master_, POLLIN, 0};
    // Output counts as finished after 50 ms of silence, so each call takes at least that long
    // unless reading fails. Tests also call it just to discard earlier output.
    while (poll(&fd, 1, 50) > 0) {
      ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      out.append(buffer, static_cast<size_t>(got));
    }
    return out;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the output shows, its control sequences taken out.
  static std::string Shown(const std::string& out) {
    std::string shown;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] != '\x1b') {
        shown.push_back(out[i]);
        continue;
      }
      if (i + 1 < out.size() && out[i + 1] == '[') {
        // Steps over ESC and "[" first, because "[" (0x5B) itself lies in the range of final
        // bytes. The scan stops on the final byte and the for loop passes it: ESC [21;71HZ leaves
        // "Z".
        i += 2;
        while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
      } else {
        i += 2;  // ESC ( B and other two-byte forms
      }
    }
    return shown;
  }

  // -1 marks a descriptor not opened, which TearDown then leaves alone when SetUp stopped early.
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<NcursesTerminal> terminal_;
};

TEST_F(NcursesTerminalTest, DrawsCp437InColourAndThenOnlyWhatChanged) {
  Open();
  EXPECT_EQ(terminal_->colours(), 16);
  ScreenBuffer screen;
  // 0x1F is foreground 15 on background 1. PC blue 1 becomes ANSI 4, hence the 44 looked for
  // below; foreground 15 stays 15, hence 97. In 0x4E background 4 becomes ANSI 1, hence 41.
  screen.Put(2, 3, 0xDA, 0x1F);  // single top-left corner, bright white on blue
  screen.Put(2, 4, 0x81, 0x4E);  // u umlaut, yellow on red
  terminal_->Present(screen);
  std::string first = Drain();
  EXPECT_NE(first.find("\xE2\x94\x8C"), std::string::npos) << "no U+250C";
  EXPECT_NE(first.find("\xC3\xBC"), std::string::npos) << "no U+00FC";
  EXPECT_NE(first.find("\x1b[97m"), std::string::npos) << "bright white is not colour 15";
  EXPECT_NE(first.find("\x1b[44m"), std::string::npos) << "PC blue is not ANSI blue";
  EXPECT_NE(first.find("\x1b[41m"), std::string::npos) << "PC red is not ANSI red";

  terminal_->Present(screen);
  // Cursor movement may still be sent, so only the visible text has to be empty.
  EXPECT_EQ(Shown(Drain()), "");

  screen.Put(20, 70, 'Z', 0x07);
  terminal_->Present(screen);
  std::string change = Drain();
  EXPECT_EQ(Shown(change), "Z") << testing::PrintToString(change);
  // Cursor addresses in the sequence count from 1, the buffer's rows and columns from 0.
  EXPECT_NE(change.find("\x1b[21;71H"), std::string::npos) << "not at row 20, column 70";
}

// Terminals that cannot run a full-screen program are refused with a
// message, before a byte is written to them; the next good one works.
TEST_F(NcursesTerminalTest, TerminalsWithoutCursorAddressingOrEntryAreRefused) {
  // A terminal with colours but no cursor addressing, from its own entry.
  char dir[] = "/tmp/discotel-terminfo.XXXXXX";
  // mkdtemp writes the final name into the array, so dir is usable as a path only from here on.
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string source = std::string(dir) + "/nocup.src";
  FILE* file = fopen(source.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs(
      "nocup|colours without cursor addressing,\n"
      "\tam, cols#80, lines#25, colors#8, pairs#64,\n"
      "\tbel=^G, cr=\\r, cud1=\\n, clear=\\E[H\\E[J, setaf=\\E[3%p1%dm,\n",
      file);
  fclose(file);
  ASSERT_EQ(std::system(("tic -x -o " + std::string(dir) + " " + source).c_str()), 0);
  // Makes ncurses look in this directory for the entry just compiled.
  setenv("TERMINFO", dir, 1);

  struct Case {
    const char* term;
    const char* message;
  };
  const Case cases[] = {
      {"dumb", "the terminal type \"dumb\" cannot move the cursor"},
      {"nocup", "the terminal type \"nocup\" cannot move the cursor"},
      {"discotel-no-such-terminal", "unknown terminal type \"discotel-no-such-terminal\""},
  };
  SetSize(25, 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    setenv("TERM", c.term, 1);
    try {
      NcursesTerminal terminal(slave_, slave_);
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(Drain(), "");
  }
  unsetenv("TERMINFO");
  std::system(("rm -rf " + std::string(dir)).c_str());
  setenv("TERM", "xterm-256color", 1);
  // A refused attempt throws before the terminal is marked as taken, so this one can succeed in
  // the same process.
  Open();
  EXPECT_EQ(terminal_->colours(), 16);
}

TEST_F(NcursesTerminalTest, ReadsKeysFromTheTerminal) {
  Open();
  EXPECT_EQ(terminal_->ReadKey(false), std::nullopt);
  // Four keys in one write: Ctrl+Home, e acute in UTF-8, q and Shift+Tab. Each ReadKey must take
  // just its own bytes and leave the rest; e acute comes back as its CP437 code 0x82.
  Type("\x1b[1;5H\xC3\xA9q\x1b[Z");
  EXPECT_EQ(terminal_->ReadKey(true), keys::kCtrlHome);
  EXPECT_EQ(terminal_->ReadKey(true), 0x82);
  EXPECT_EQ(terminal_->ReadKey(false), 'q');
  EXPECT_EQ(terminal_->ReadKey(true), keys::kShiftTab);
  Type("\x1b");
  EXPECT_EQ(terminal_->ReadKey(true), keys::kEsc);  // after the escape delay
}

TEST_F(NcursesTerminalTest, CtrlCIsIgnoredWhileTheAbortRequestIsOff) {
  Open();
  terminal_->SetAbortEnabled(false);
  // Two literals, because in one the "a" would be read as a further hex digit of the escape.
  Type(
      "\x03"
      "a");
  // ReadKey drops the abort key and goes on waiting, so one call gets past it to the "a".
  EXPECT_EQ(terminal_->ReadKey(true), 'a');
}

TEST_F(NcursesTerminalTest, AbortKeyRunsTheHookRestoresAndEnds) {
  // The statement runs in a child process, so neither the exit nor the registered hook affects the
  // other tests. The hook writes to stderr, where the expected text is matched.
  EXPECT_EXIT(
      {
        Open();
        SetAbortHook([] { std::fputs("hook ran\n", stderr); });
        Type("\x03");
        terminal_->ReadKey(true);
      },
      testing::ExitedWithCode(kAbortExitStatus), "hook ran");
}

TEST_F(NcursesTerminalTest, ShutdownSignalsMakeEveryWaitReturnAtOnce) {
  Open();
  EXPECT_FALSE(ShutdownRequested());
  // raise() returns after the handler has run, so the request is visible on the next line.
  raise(SIGTERM);
  EXPECT_TRUE(ShutdownRequested());
  EXPECT_EQ(terminal_->ReadKey(true), kShutdownKey);
  // Asked twice because reading the shutdown key must not use up the request.
  EXPECT_EQ(terminal_->ReadKey(true), kShutdownKey);
}

TEST_F(NcursesTerminalTest, SmallTerminalIsAskedToResizeThenShownANoticeUntilLargeEnough) {
  // Only the height is too small, so the request raises 24 to 25 and keeps the width of 90.
  Open(24, 90);
  EXPECT_TRUE(terminal_->too_small());
  std::string out = Drain();
  EXPECT_NE(out.find("\x1b[8;25;90t"), std::string::npos) << "no resize request";
  EXPECT_NE(out.find("needs a terminal of at least 80 x 25"), std::string::npos);
  EXPECT_NE(out.find("This one is 90 x 24."), std::string::npos);

  ScreenBuffer screen;
  screen.Put(24, 0, 'L', 0x07);
  terminal_->Present(screen);  // kept for later, not drawn
  Type("k");
  // The key is read and dropped while the notice is up, so it does not turn up after the resize
  // either.
  EXPECT_EQ(terminal_->ReadKey(false), std::nullopt) << "a key typed at the notice was taken";

  SetSize(25, 80);
  // The pseudo-terminal is not the controlling terminal, so the size change alone does not signal
  // this process.
  raise(SIGWINCH);
  // No key is waiting, but the call handles the pending resize first, which draws the kept screen.
  EXPECT_EQ(terminal_->ReadKey(false), std::nullopt);
  EXPECT_FALSE(terminal_->too_small());
  EXPECT_NE(Drain().find('L'), std::string::npos) << "the kept screen was not drawn";
}

TEST_F(NcursesTerminalTest, SuspendGivesTheTerminalBackAndResumeRedrawsAll) {
  Open();
  ScreenBuffer screen;
  screen.Put(5, 5, 'S', 0x07);
  terminal_->Present(screen);
  // Removes the first drawing, so an S found at the end can only come from later output.
  Drain();
  terminal_->Suspend();
  termios modes{};
  ASSERT_EQ(tcgetattr(slave_, &modes), 0);
  EXPECT_NE(modes.c_lflag & ICANON, 0u) << "the other program gets the ordinary modes";
  Drain();
  terminal_->Resume();
  ASSERT_EQ(tcgetattr(slave_, &modes), 0);
  EXPECT_EQ(modes.c_lflag & ICANON, 0u);
  EXPECT_NE(Drain().find('S'), std::string::npos) << "not redrawn";
}

}  // namespace
}  // namespace facilities
