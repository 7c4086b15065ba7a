/*
 * Checks through terminfo that the TERM entry can position the cursor, wording any refusal around
 * TERM's value, and separately asks the kernel how wide a descriptor's terminal is.
 */
#include "facilities/terminal/terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
// term.h defines the capability names as macros: it stays in this file.
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace facilities {
namespace {

std::string TermValue() {
  const char* term = std::getenv("TERM");
  return term ? term : "";
}

}  // namespace

std::string UnknownTerminalMessage() {
  return "unknown terminal type \"" + TermValue() +
         "\": set TERM to your terminal (for example xterm-256color)";
}

std::optional<std::string> FullScreenProblem(int output_fd) {
  int found = 0;
  // With &found given, setupterm reports failure through it; with a null pointer it would print an
  // error and exit the process.
  if (setupterm(nullptr, output_fd, &found) == OK) {
    char* cup = tigetstr("cup");
    // tigetstr returns null for an absent capability and -1 for a name that is not a string
    // capability.
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (addressable) return std::nullopt;
  } else if (found != 1) {
    // 1 is a printing terminal, refused below; anything else is no entry.
    return UnknownTerminalMessage();
  }
  return "the terminal type \"" + TermValue() +
         "\" cannot move the cursor, and DISCOTEL runs full-screen: start it in a terminal "
         "emulator or on a console (TERM such as xterm-256color or linux)";
}

std::optional<int> TerminalColumns(int fd) {
  if (!::isatty(fd)) return std::nullopt;
  struct winsize size {};
  // A pseudo-terminal whose size was never set can succeed with 0 columns, so zero also falls
  // back.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return static_cast<int>(size.ws_col);
}

}  // namespace facilities
