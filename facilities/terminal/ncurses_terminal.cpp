#include "facilities/terminal/ncurses_terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "facilities/terminal/input_wait.h"
#include "facilities/terminal/terminal_signals.h"
#include "facilities/terminal/terminal_type.h"

namespace facilities {
namespace {

using terminal_signals::FlagsPending;
using terminal_signals::g_curses_active;
using terminal_signals::g_interrupt;
using terminal_signals::g_shutdown;
using terminal_signals::g_wake_pipe;
using terminal_signals::g_winch;

bool g_instance = false;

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

// What a fatal signal writes: attributes off, cursor shown, the normal
// screen back.
std::string ResetSequence() {
  std::string reset;
  AppendCapability(reset, "sgr0");
  AppendCapability(reset, "cnorm");
  AppendCapability(reset, "rmcup");
  return reset;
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

// Throws, before anything is written, when the terminal cannot be taken.
void CheckTerminal(int input_fd, int output_fd) {
  if (g_instance) throw std::logic_error("the terminal is already taken");
  if (!isatty(input_fd) || !isatty(output_fd)) {
    throw std::runtime_error("DISCOTEL runs in a terminal: its input and output must be one");
  }
  if (auto problem = FullScreenProblem(output_fd)) throw std::runtime_error(*problem);
}

}  // namespace

struct NcursesTerminal::Impl {
  int input_fd;
  int output_fd;
  FILE* in = nullptr;
  FILE* out = nullptr;
  SCREEN* screen = nullptr;
  InputSource source;
  terminal_signals::HandledActions old_handled;
  explicit Impl(int in_fd, int out_fd) : input_fd(in_fd), output_fd(out_fd), source(in_fd) {}
};

NcursesTerminal::NcursesTerminal(int input_fd, int output_fd)
    : impl_(std::make_unique<Impl>(input_fd, output_fd)), decoder_(EscapeDelayFromEnvironment()) {
  CheckTerminal(input_fd, output_fd);
  EnsureUtf8Characters();
  terminal_signals::OpenWakePipe();
  terminal_signals::SaveTerminalModes(input_fd, output_fd);
  OpenStreams();
  terminal_signals::CatchSignals(impl_->old_handled);
  StartCurses();
  StartColours();
  terminal_signals::GuardFatalSignals(ResetSequence());
  AskForScreenSize();
  HandleResize();
}

void NcursesTerminal::OpenStreams() {
  impl_->out = fdopen(dup(impl_->output_fd), "w");
  impl_->in = fdopen(dup(impl_->input_fd), "r");
  if (impl_->out == nullptr || impl_->in == nullptr) {
    if (impl_->out) fclose(impl_->out);
    if (impl_->in) fclose(impl_->in);
    throw std::runtime_error("cannot open the terminal");
  }
}

void NcursesTerminal::StartCurses() {
  impl_->screen = newterm(nullptr, impl_->out, impl_->in);
  if (impl_->screen == nullptr) {
    terminal_signals::ReleaseSignals(impl_->old_handled);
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
}

void NcursesTerminal::AskForScreenSize() {
  getmaxyx(stdscr, rows_, cols_);
  if (rows_ < kScreenRows || cols_ < kScreenCols) {
    // Ask the terminal for the size (many honour the xterm window
    // sequence), keeping a larger width or height, and give it a moment.
    std::string ask = "\x1b[8;" + std::to_string(std::max(rows_, kScreenRows)) + ";" +
                      std::to_string(std::max(cols_, kScreenCols)) + "t";
    fflush(impl_->out);
    ssize_t ignored = write(impl_->output_fd, ask.data(), ask.size());
    (void)ignored;
    for (int waited = 0; waited < 500 && !g_winch; waited += 50) {
      pollfd wake = {g_wake_pipe[0], POLLIN, 0};
      poll(&wake, 1, 50);
    }
  }
}

NcursesTerminal::~NcursesTerminal() {
  RestoreTerminal();
  terminal_signals::ReleaseFatalSignals();
  terminal_signals::ReleaseSignals(impl_->old_handled);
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

std::optional<int> NcursesTerminal::ReadKey(bool wait) {
  for (;;) {
    if (g_shutdown) return kShutdownKey;
    if (g_winch) HandleResize();
    if (g_interrupt) {
      g_interrupt = 0;
      if (abort_enabled_ || too_small_) terminal_signals::AbortProgram();
    }
    int key = decoder_.Decode(impl_->source, wait ? -1 : 0);
    if (key == kNoKey) {
      if (!wait && !FlagsPending()) return std::nullopt;
      continue;
    }
    if (key == kAbortKey) {
      if (abort_enabled_ || too_small_) terminal_signals::AbortProgram();
      continue;
    }
    if (too_small_) continue;  // typed at a screen that cannot be seen
    return key;
  }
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
