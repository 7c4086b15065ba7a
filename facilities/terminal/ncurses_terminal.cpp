#include "facilities/terminal/ncurses_terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "facilities/cp437.h"
#include "facilities/terminal/terminal_type.h"

namespace facilities {
namespace {

// What the signal handlers touch: flags and a pipe that wakes the key wait.
volatile sig_atomic_t g_shutdown = 0;
volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_curses_active = 0;
int g_wake_pipe[2] = {-1, -1};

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
bool g_instance = false;

constexpr int kHandledSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGWINCH};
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

void DrainWakePipe() {
  char buffer[64];
  while (read(g_wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool FlagsPending() { return g_shutdown || g_interrupt || g_winch; }

// PC colour numbers 0-7 (blue 1, red 4) as ANSI colour numbers (blue 4,
// red 1).
constexpr short kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Appends a terminfo string without its padding marks ("$<5>").
void AppendCapability(std::string& out, const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
}

void EnsureUtf8Characters() {
  // Only the character type: numbers keep the C locale's decimal point.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  // The screen is drawn in Unicode; terminals today take UTF-8.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C.utf8");
}

int EscapeDelayFromEnvironment() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return KeyDecoder::kDefaultEscapeDelayMs;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 1000) return KeyDecoder::kDefaultEscapeDelayMs;
  return static_cast<int>(value);
}

// The terminal's input, waited on together with the wake pipe. A first
// byte (timeout < 0 or 0) is waited for until a signal breaks the wait; the
// rest of a sequence (timeout > 0) is waited for on the input alone, so a
// resize in the middle of a sequence does not cut it.
class InputSource final : public ByteSource {
 public:
  explicit InputSource(int fd) : fd_(fd) {}

  int NextByte(int timeout_ms) override {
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

 private:
  int fd_;
  uint8_t buffer_[256];
  size_t length_ = 0;
  size_t next_ = 0;
};

}  // namespace

struct NcursesTerminal::Impl {
  int input_fd;
  int output_fd;
  FILE* in = nullptr;
  FILE* out = nullptr;
  SCREEN* screen = nullptr;
  InputSource source;
  struct sigaction old_handled[std::size(kHandledSignals)];
  explicit Impl(int in_fd, int out_fd) : input_fd(in_fd), output_fd(out_fd), source(in_fd) {}
};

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

NcursesTerminal::NcursesTerminal(int input_fd, int output_fd)
    : impl_(std::make_unique<Impl>(input_fd, output_fd)), decoder_(EscapeDelayFromEnvironment()) {
  if (g_instance) throw std::logic_error("the terminal is already taken");
  if (!isatty(input_fd) || !isatty(output_fd)) {
    throw std::runtime_error("DISCOTEL runs in a terminal: its input and output must be one");
  }
  if (auto problem = FullScreenProblem(output_fd)) throw std::runtime_error(*problem);
  EnsureUtf8Characters();
  if (g_wake_pipe[0] < 0 && pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  g_input_fd = input_fd;
  g_output_fd = output_fd;
  g_have_termios = tcgetattr(input_fd, &g_saved_termios) == 0;

  impl_->out = fdopen(dup(output_fd), "w");
  impl_->in = fdopen(dup(input_fd), "r");
  if (impl_->out == nullptr || impl_->in == nullptr) {
    if (impl_->out) fclose(impl_->out);
    if (impl_->in) fclose(impl_->in);
    throw std::runtime_error("cannot open the terminal");
  }
  // SIGWINCH is ours before ncurses starts, so ncurses leaves it to us.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // file operations elsewhere are not cut short
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &action, &impl_->old_handled[i]);
  }
  g_shutdown = 0;
  g_interrupt = 0;
  g_winch = 0;

  impl_->screen = newterm(nullptr, impl_->out, impl_->in);
  if (impl_->screen == nullptr) {
    for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
      sigaction(kHandledSignals[i], &impl_->old_handled[i], nullptr);
    }
    fclose(impl_->out);
    fclose(impl_->in);
    throw std::runtime_error(UnknownTerminalMessage());
  }
  set_term(impl_->screen);
  g_curses_active = 1;
  g_instance = true;
  raw();  // Ctrl+C, Ctrl+S, Ctrl+Z arrive as keys
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // KeyDecoder reads the sequences
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  set_escdelay(decoder_.escape_delay_ms());

  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      colours_ = 16;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
          init_pair(static_cast<short>(1 + bg * 16 + fg),
                    static_cast<short>(kPcToAnsi[fg & 7] + (fg & 8)), kPcToAnsi[bg]);
        }
      }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      // 63 pairs for 64 colour pairs: a character in its own background's
      // colour cannot be seen, so those cells need only their background;
      // pair 63 is black on black.
      colours_ = 8;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
          if (fg != bg) init_pair(static_cast<short>(bg * 8 + fg), kPcToAnsi[fg], kPcToAnsi[bg]);
        }
      }
      init_pair(63, COLOR_BLACK, COLOR_BLACK);
    }
  }

  // What a fatal signal writes: attributes off, cursor shown, the normal
  // screen back.
  std::string reset;
  AppendCapability(reset, "sgr0");
  AppendCapability(reset, "cnorm");
  AppendCapability(reset, "rmcup");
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

  getmaxyx(stdscr, rows_, cols_);
  if (rows_ < kScreenRows || cols_ < kScreenCols) {
    // Ask the terminal for the size (many honour the xterm window
    // sequence), keeping a larger width or height, and give it a moment.
    std::string ask = "\x1b[8;" + std::to_string(std::max(rows_, kScreenRows)) + ";" +
                      std::to_string(std::max(cols_, kScreenCols)) + "t";
    fflush(impl_->out);
    ssize_t ignored = write(output_fd, ask.data(), ask.size());
    (void)ignored;
    for (int waited = 0; waited < 500 && !g_winch; waited += 50) {
      pollfd wake = {g_wake_pipe[0], POLLIN, 0};
      poll(&wake, 1, 50);
    }
  }
  HandleResize();
}

NcursesTerminal::~NcursesTerminal() {
  RestoreTerminal();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
  }
  for (size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &impl_->old_handled[i], nullptr);
  }
  delscreen(impl_->screen);
  fclose(impl_->out);
  fclose(impl_->in);
  g_instance = false;
}

void NcursesTerminal::HandleResize() {
  g_winch = 0;
  winsize size{};
  if (ioctl(impl_->output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  getmaxyx(stdscr, rows_, cols_);
  too_small_ = rows_ < kScreenRows || cols_ < kScreenCols;
  drawn_valid_ = false;
  clearok(curscr, TRUE);
  if (too_small_) {
    DrawNotice();
  } else if (have_wanted_) {
    Draw();
  }
}

void NcursesTerminal::Present(const ScreenBuffer& screen) {
  wanted_ = screen;
  have_wanted_ = true;
  if (!g_curses_active) return;  // suspended or restored: shown on Resume
  if (g_winch) {
    HandleResize();  // draws
    return;
  }
  if (too_small_) return;  // the notice stays until the terminal is larger
  Draw();
}

void NcursesTerminal::Draw() {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      Cell cell = wanted_.get(row, col);
      if (drawn_valid_ && drawn_.get(row, col) == cell) continue;
      int fg = cell.attr & 0x0F;
      int bg = (cell.attr >> 4) & 0x07;  // the blink bit is not shown
      char32_t ch = Cp437ToUnicode(cell.ch);
      if (colours_ == 16) {
        attrs = A_NORMAL;
        pair = static_cast<short>(1 + bg * 16 + fg);
      } else if (colours_ == 8) {
        attrs = (fg & 8) ? A_BOLD : A_NORMAL;
        int fg7 = fg & 7;
        if (fg7 != bg) {
          pair = static_cast<short>(bg * 8 + fg7);
        } else if (bg == 0) {
          pair = 63;  // black on black; bold black shows dark grey
          if (!(fg & 8)) ch = U' ';
        } else {
          pair = static_cast<short>(bg * 8);  // only the background shows
          ch = U' ';
          attrs = A_NORMAL;
        }
      } else {
        attrs = (bg != 0 ? A_REVERSE : A_NORMAL) | ((fg & 8) ? A_BOLD : A_NORMAL);
        pair = 0;
      }
      wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
      cchar_t glyph;
      setcchar(&glyph, text, attrs, pair, nullptr);
      // The bottom-right cell is written although the cursor cannot move
      // past it: mvwadd_wch reports that, and it is no fault.
      mvwadd_wch(stdscr, row, col, &glyph);
    }
  }
  drawn_ = wanted_;
  drawn_valid_ = true;
  int visible = wanted_.cursor_visible() ? 1 : 0;
  if (visible != cursor_state_) {
    curs_set(visible);
    cursor_state_ = visible;
  }
  wmove(stdscr, wanted_.cursor_row(), wanted_.cursor_col());
  wnoutrefresh(stdscr);
  doupdate();
}

void NcursesTerminal::DrawNotice() {
  const std::string lines[] = {
      "DISCOTEL needs a terminal of at least 80 x 25 (columns x rows).",
      "This one is " + std::to_string(cols_) + " x " + std::to_string(rows_) + ".",
      "Make it larger to go on, or press Ctrl+C to quit.",
  };
  attr_t attrs = A_NORMAL;
  short pair = colours_ == 16 ? static_cast<short>(1 + 7) : colours_ == 8 ? 7 : 0;  // white on black
  wattr_set(stdscr, attrs, pair, nullptr);
  wbkgdset(stdscr, static_cast<chtype>(' ') | COLOR_PAIR(pair));
  werase(stdscr);
  for (int i = 0; i < 3 && i < rows_; ++i) {
    mvwaddnstr(stdscr, i, 0, lines[i].c_str(), cols_);
  }
  wmove(stdscr, std::min(3, rows_ - 1), 0);
  wnoutrefresh(stdscr);
  doupdate();
  drawn_valid_ = false;  // everything again once the terminal is large enough
}

std::optional<int> NcursesTerminal::ReadKey(bool wait) {
  for (;;) {
    if (g_shutdown) return kShutdownKey;
    if (g_winch) HandleResize();
    if (g_interrupt) {
      g_interrupt = 0;
      if (abort_enabled_ || too_small_) Abort();
    }
    int key = decoder_.Decode(impl_->source, wait ? -1 : 0);
    if (key == kNoKey) {
      if (!wait && !FlagsPending()) return std::nullopt;
      continue;
    }
    if (key == kAbortKey) {
      if (abort_enabled_ || too_small_) Abort();
      continue;
    }
    if (too_small_) continue;  // typed at a screen that cannot be seen
    return key;
  }
}

void NcursesTerminal::Abort() {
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

void NcursesTerminal::Suspend() {
  if (!g_curses_active) return;
  curs_set(1);
  cursor_state_ = -1;
  endwin();
  g_curses_active = 0;
}

void NcursesTerminal::Resume() {
  if (g_curses_active) return;
  g_curses_active = 1;
  g_interrupt = 0;  // a Ctrl+C meant for the other program
  // The size may have changed meanwhile, and a resize made while the other
  // program held the foreground was signalled to it, not to us: the size
  // is read again before anything is drawn. The first refresh after
  // endwin() puts the program's terminal modes, its screen and its colours
  // back, and everything is drawn anew.
  HandleResize();
  if (isendwin()) doupdate();
}

}  // namespace facilities
