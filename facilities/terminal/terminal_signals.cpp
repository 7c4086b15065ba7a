#include "facilities/terminal/terminal_signals.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "facilities/terminal/ncurses_terminal.h"

namespace facilities {
namespace terminal_signals {

volatile sig_atomic_t g_shutdown = 0;
volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_curses_active = 0;
int g_wake_pipe[2] = {-1, -1};

namespace {

// What a fatal signal writes and sets before the process dies: no ncurses
// call is safe in a signal handler.
struct termios g_saved_termios;
bool g_have_termios = false;
int g_output_fd = 1;
int g_input_fd = 0;
char g_reset[256];
size_t g_reset_length = 0;

std::function<void()>* g_abort_hook = nullptr;
bool g_atexit_registered = false;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
// The actions in place before ours (the default, or a sanitizer's report).
struct sigaction g_old_fatal[std::size(kFatalSignals)];

void Wake() {
  int saved = errno;
  if (g_wake_pipe[1] >= 0) {
    ssize_t ignored = write(g_wake_pipe[1], "x", 1);
    (void)ignored;
  }
  errno = saved;
}

void OnSignal(int sig) {
  if (sig == SIGHUP || sig == SIGTERM) g_shutdown = 1;
  if (sig == SIGINT) g_interrupt = 1;
  if (sig == SIGWINCH) g_winch = 1;
  Wake();
}

void OnFatalSignal(int sig) {
  if (g_curses_active) {
    ssize_t ignored = write(g_output_fd, g_reset, g_reset_length);
    (void)ignored;
    if (g_have_termios) tcsetattr(g_input_fd, TCSANOW, &g_saved_termios);
  }
  // Hand the signal on to the action in place before ours: the process
  // dies of it as it would have (a fault strikes again on return).
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) sigaction(sig, &g_old_fatal[i], nullptr);
  }
  raise(sig);
}

}  // namespace

void DrainWakePipe() {
  char buffer[64];
  while (read(g_wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool FlagsPending() { return g_shutdown || g_interrupt || g_winch; }

void OpenWakePipe() {
  if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
}

void SaveTerminalModes(int input_fd, int output_fd) {
  g_input_fd = input_fd;
  g_output_fd = output_fd;
  g_have_termios = tcgetattr(input_fd, &g_saved_termios) == 0;
}

void CatchSignals(HandledActions& old) {
  // SIGWINCH is ours before ncurses starts, so ncurses leaves it to us.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // file operations elsewhere are not cut short
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &action, &old[i]);
  }
  g_shutdown = 0;
  g_interrupt = 0;
  g_winch = 0;
}

void ReleaseSignals(const HandledActions& old) {
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &old[i], nullptr);
  }
}

void GuardFatalSignals(const std::string& reset) {
  g_reset_length = std::min(reset.size(), sizeof g_reset);
  std::memcpy(g_reset, reset.data(), g_reset_length);
  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &fatal, &g_old_fatal[i]);
  }
  if (!g_atexit_registered) {
    std::atexit(RestoreTerminal);
    g_atexit_registered = true;
  }
}

void ReleaseFatalSignals() {
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
  }
}

void AbortProgram() {
  static bool aborting = false;
  if (aborting) return;
  aborting = true;
  if (g_abort_hook != nullptr && *g_abort_hook) {
    try {
      (*g_abort_hook)();
    } catch (...) {
      // The program ends anyway; what is on disk stays as it is.
    }
  }
  RestoreTerminal();
  std::exit(kAbortExitStatus);
}

}  // namespace terminal_signals

using terminal_signals::g_abort_hook;
using terminal_signals::g_curses_active;
using terminal_signals::g_shutdown;

void SetAbortHook(std::function<void()> hook) {
  delete g_abort_hook;
  g_abort_hook = hook ? new std::function<void()>(std::move(hook)) : nullptr;
}

bool ShutdownRequested() { return g_shutdown != 0; }

void RestoreTerminal() {
  if (!g_curses_active) return;
  g_curses_active = 0;
  curs_set(1);
  endwin();
}

}  // namespace facilities
