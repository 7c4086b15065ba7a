// The process side of the real terminal: the signals it catches, what a
// fatal signal puts back before the process dies, the abort key's way out,
// and the pipe that wakes a wait for input when a signal comes. Process-
// wide state, for the one NcursesTerminal at a time (ncurses_terminal.h
// says what each signal does).
#pragma once

#include <csignal>
#include <cstddef>
#include <iterator>
#include <string>

namespace facilities::terminal_signals {

// What the signal handlers touch: flags and a pipe that wakes the key wait.
extern volatile sig_atomic_t g_shutdown;
extern volatile sig_atomic_t g_interrupt;
extern volatile sig_atomic_t g_winch;
extern volatile sig_atomic_t g_curses_active;
extern int g_wake_pipe[2];

constexpr int kHandledSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGWINCH};
using HandledActions = struct sigaction[std::size(kHandledSignals)];

void DrainWakePipe();
bool FlagsPending();

// Makes the wake pipe, once per process; throws std::runtime_error when
// it cannot be made.
void OpenWakePipe();
// Keeps the terminal's modes on `input_fd` and the output `output_fd`, for
// a fatal signal to put back.
void SaveTerminalModes(int input_fd, int output_fd);
// Catches SIGHUP, SIGTERM, SIGINT and SIGWINCH, keeping the actions in
// place before in `old`, and clears their flags; ReleaseSignals puts the
// old actions back.
void CatchSignals(HandledActions& old);
void ReleaseSignals(const HandledActions& old);
// From now on a fatal signal writes `reset` (attributes off, cursor shown,
// the normal screen back) and the saved modes before the process dies of
// it, and exit() restores the terminal; ReleaseFatalSignals puts the
// actions before back.
void GuardFatalSignals(const std::string& reset);
void ReleaseFatalSignals();

// The abort key: runs the abort hook, restores the terminal and ends the
// program with kAbortExitStatus. A second call while the first runs (the
// hook reading a key) returns at once.
void AbortProgram();

}  // namespace facilities::terminal_signals
