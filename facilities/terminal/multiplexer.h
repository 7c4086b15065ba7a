// The terminal multiplexer the program may run inside. tmux holds every
// ESC byte for its escape-time (500 ms unless set lower) before passing it
// on, so Esc feels slow; after the run the user is told how to shorten it.
// tmux is only asked, never changed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facilities {

// Runs argv[0] (found on PATH) with the arguments, no shell, input from
// /dev/null and errors discarded. Its standard output when it ends with
// status 0 within timeout_ms (it is killed otherwise); nothing when it
// cannot be started, fails or takes too long.
std::optional<std::string> CommandOutput(const std::vector<std::string>& argv, int timeout_ms = 2000);

using CommandRunner = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

// Above this (milliseconds) tmux's escape-time is worth a hint.
constexpr int kSlowEscapeTimeMs = 100;

// The one line to print once the terminal is given back: how to lower
// tmux's escape-time, when `tmux_variable` (the value of TMUX) says the
// program runs inside tmux and `tmux show -sv escape-time`, run through
// `run` (CommandOutput when empty), reports more than kSlowEscapeTimeMs.
// Nothing otherwise, also when tmux cannot be asked.
std::optional<std::string> TmuxEscapeTimeHint(const char* tmux_variable, const CommandRunner& run = nullptr);

}  // namespace facilities
