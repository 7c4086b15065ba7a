// ActionContext: everything a menu action works with, handed to it by the
// menu bar. The console (screen, keyboard, form settings), the catalogue
// table, positioned output with its printer, the command interpreter, the
// clock and the program-wide values. main() builds the host one; tests
// build one over memory twins (ui/action_context_testing.h).
//
// No action opens a file, reads the clock or starts a program except
// through what this context holds.
#pragma once

#include "facilities/clock.h"
#include "facilities/command_shell.h"
#include "facilities/file_system.h"
#include "store/table.h"
#include "toolkit/console.h"
#include "toolkit/console_output.h"
#include "ui/program_state.h"

namespace ui {

struct ActionContext {
  toolkit::Console& console;
  store::Table& table;
  toolkit::OutputRouter& out;  // positioned output and console lines
  facilities::CommandShell& shell;
  facilities::Clock& clock;
  ProgramState& state;

  // The catalogue folder, the one the table lives in.
  facilities::FileSystem& files() { return table.file_system(); }
  facilities::Printer& printer() { return out.printer(); }
};

}  // namespace ui
