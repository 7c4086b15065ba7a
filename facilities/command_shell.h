// CommandShell: the host's command interpreter, started for the user to work
// in until they leave it, with the terminal handed over and taken back.
//
// The host one runs the program that COMSPEC names, else SHELL, else
// /bin/sh, directly (no command string is built from settings or data), as
// an interactive shell in the foreground of the terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "facilities/console.h"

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

// The host's command interpreter, chosen from the process environment when
// the shell is started.
std::unique_ptr<CommandShell> NewHostCommandShell();

}  // namespace facilities
