// CommandShell: the host's command interpreter, started for the user to work
// in until they leave it, with the terminal handed over and taken back.
//
// The host one runs the program that COMSPEC names, else SHELL, else
// /bin/sh, directly (no command string is built from settings or data), as
// an interactive shell: in a process group of its own that holds the
// terminal's foreground while it runs, so Ctrl+C and Ctrl+Z are its own.
// When it ends, however it ends, the foreground comes back to this program.
// The program's open files and its folder lock stay as they are (they are
// closed on exec, so the interpreter does not hold them).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "facilities/terminal.h"

namespace facilities {

class CommandShell {
 public:
  virtual ~CommandShell() = default;
  // Suspends `terminal`, runs the interpreter until it ends, and resumes the
  // terminal (its next Present redraws everything). False, with the
  // terminal left as it was, when no interpreter could be started.
  virtual bool RunInteractive(Terminal& terminal) = 0;
};

// The interpreter the host shell starts: COMSPEC, then SHELL, then /bin/sh,
// each taken only when set and not empty. `getenv` reads a setting.
std::string ChooseInterpreter(const std::function<const char*(const char*)>& getenv);

// The runnable file `program` names: the name itself when it holds a "/",
// else the first runnable file of that name in the folders of
// `search_path` (PATH). Empty when there is none (missing, not a regular
// file, not executable).
std::string FindProgram(const std::string& program, const char* search_path);

// The host's command interpreter, chosen from the process environment when
// the shell is started.
std::unique_ptr<CommandShell> NewHostCommandShell();

}  // namespace facilities
