// The real terminal: shows the 80 x 25 screen buffer at the terminal's
// top-left corner with ncursesw and reads the keyboard through KeyDecoder.
//
// Characters are CP437 shown as Unicode; PC colours become ANSI colours
// (16 where the terminal has them, bright foregrounds as bold on an
// 8-colour terminal). With NO_COLOR set and not empty, and on a terminal
// of fewer than 8 colours, no colour is shown: the highlight (a list's
// current row, the entry being edited) is reverse video and bright text
// bold. Only cells that changed are redrawn. A terminal
// smaller than 80 x 25 is first asked to resize itself (CSI 8;25;80 t);
// if it stays small, a notice says what is needed and the program waits,
// its state kept, until the terminal is large enough (Ctrl+C quits).
//
// Signals and ways out, process-wide (one NcursesTerminal at a time):
// - Ctrl+C is the keyboard abort request. Enabled, it runs the abort hook,
//   restores the terminal and ends the program at once with status
//   kAbortExitStatus; disabled, it is ignored. A SIGINT from outside counts
//   as Ctrl+C. Both are noticed when the program next reads a key (or asks
//   whether one is waiting).
// - SIGHUP and SIGTERM do not end the program: they set a request that
//   ShutdownRequested() reports, and from then on every ReadKey returns
//   kShutdownKey at once (no routine waits for a key that will not come);
//   the program shell should then shut down as leaving the menu does. The
//   terminal going away (end of input) counts as SIGHUP.
// - Normal end, exceptions (destructor), exit() and fatal signals (SIGSEGV,
//   SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT) all restore the terminal.
//
// Output is UTF-8: when the locale's character set is another, C.UTF-8 is
// used for the character type (numbers keep the C locale).
//
// The escape delay (how long a lone ESC waits before it counts as Esc) is
// ESCDELAY milliseconds when set (1 to 1000), 30 otherwise. Under tmux,
// tmux's own escape-time (500 ms unless set lower) comes on top of it.
//
// The signals and the ways out are in terminal_signals.*, the wait for
// input in input_wait.*, the drawing in ncurses_drawing.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "facilities/terminal.h"
#include "facilities/terminal/key_decoder.h"

namespace facilities {

// A code no key has, returned by ReadKey once a shutdown is requested.
constexpr int kShutdownKey = 0x10000;
// The exit status after the abort key, as a shell reports an interrupt.
constexpr int kAbortExitStatus = 130;

// The routine run before the abort key ends the program (the program shell
// registers its clean-up here). It must not wait for keys.
void SetAbortHook(std::function<void()> hook);
// True once SIGHUP or SIGTERM arrived or the terminal went away.
bool ShutdownRequested();
// Puts the terminal back as the program found it (screen, modes, cursor).
// Safe to call at any time, more than once, or with no terminal taken.
void RestoreTerminal();

class NcursesTerminal final : public Terminal {
 public:
  // Takes the terminal on input_fd / output_fd (standard input and output
  // by default) as the TERM variable describes it. Throws
  // std::runtime_error, before anything is written, when they are not a
  // terminal, TERM is unknown, or its terminal cannot move the cursor
  // (TERM=dumb, printing terminals).
  explicit NcursesTerminal(int input_fd = 0, int output_fd = 1);
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  void Present(const ScreenBuffer& screen) override;
  std::optional<int> ReadKey(bool wait) override;
  void SetAbortEnabled(bool enabled) override { abort_enabled_ = enabled; }
  // Hands the terminal to another program (the command shell) in its
  // ordinary mode, and takes it back; Resume redraws everything.
  void Suspend() override;
  void Resume() override;

  // 16, 8, or 0 for a terminal without colours.
  int colours() const { return colours_; }
  bool too_small() const { return too_small_; }

 private:
  struct Impl;
  // The steps of taking the terminal, in their order.
  void OpenStreams();
  void StartCurses();
  void StartColours();  // ncurses_drawing.cpp
  void AskForScreenSize();

  void HandleResize();
  // Drawing, in ncurses_drawing.cpp.
  void Draw();
  void DrawNotice();

  std::unique_ptr<Impl> impl_;
  KeyDecoder decoder_;
  ScreenBuffer wanted_;
  ScreenBuffer drawn_;
  bool have_wanted_ = false;
  bool drawn_valid_ = false;
  int cursor_state_ = -1;  // as last set: 0 hidden, 1 shown
  bool abort_enabled_ = true;
  bool too_small_ = false;
  int colours_ = 0;
  int rows_ = 0;
  int cols_ = 0;
};

}  // namespace facilities
