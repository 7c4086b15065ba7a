// What the terminal named by TERM can do, read from its terminfo entry
// before the screen is taken.
#pragma once

#include <optional>
#include <string>

namespace facilities {

// Why the terminal on output_fd cannot show a full-screen program, as a
// message for the user; nothing when it can. Refused: an unknown TERM (or
// none), and a terminal that cannot move the cursor (TERM=dumb, printing
// terminals), which would show the screen as one garbled line. Writes
// nothing to the terminal.
std::optional<std::string> FullScreenProblem(int output_fd);

// The columns of the terminal on `fd` (80 when it does not tell its size);
// nothing when `fd` is no terminal (a file, a pipe).
std::optional<int> TerminalColumns(int fd);

// The message for a TERM that has no terminfo entry.
std::string UnknownTerminalMessage();

}  // namespace facilities
