// Test helper: an ActionContext over memory twins, built in a line:
//
//   ui::testing::TestActions t;         // empty folder, no table
//   t.catalogue.Create();               // CD.DBF with the catalogue's fields
//   t.terminal.Type({13, 27});
//   records::AddRecords(t.ctx);
//
// The folder is a MemoryFileSystem, the keys come from a ScriptedTerminal,
// the printer is a MemoryPrinter, the shell a MemoryCommandShell, the clock
// stands at 2026-12-22 10:30:05, and the error report answers Quit (the
// test sees ProgramQuit) unless answers are scripted.
#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "facilities/clock_testing.h"
#include "facilities/command_shell_testing.h"
#include "facilities/error_report_testing.h"
#include "facilities/file_system.h"
#include "facilities/printer.h"
#include "facilities/printer_testing.h"
#include "facilities/terminal_testing.h"
#include "store/catalogue_testing.h"
#include "store/failing_file_system_testing.h"
#include "store/table.h"
#include "toolkit/console.h"
#include "toolkit/console_output.h"
#include "ui/action_context.h"

namespace ui::testing {

struct TestActions {
  // What a test puts in place of the twins, each left empty where the twin
  // serves:
  //   TestActions t({.folder = NewPosixFileSystem(dir), .terminal = &storm});
  struct Parts {
    // The catalogue folder; an empty folder in memory when null.
    std::unique_ptr<facilities::FileSystem> folder = nullptr;
    // The keyboard and screen; `terminal` (the ScriptedTerminal) when null.
    facilities::Terminal* terminal = nullptr;
    // The error report's answers in turn, Quit once they are used up.
    std::deque<facilities::ErrorChoice> answers = {};
    // Where printed output goes; `printer` (the MemoryPrinter) when null.
    facilities::Printer* printer = nullptr;
  };

  TestActions() : TestActions(Parts{}) {}
  explicit TestActions(std::unique_ptr<facilities::FileSystem> folder)
      : TestActions(Parts{.folder = std::move(folder)}) {}
  explicit TestActions(Parts parts)
      : fs(parts.folder ? std::move(parts.folder) : facilities::NewMemoryFileSystem()),
        console(parts.terminal ? *parts.terminal : terminal),
        reporter(std::move(parts.answers)),
        table(*fs, reporter, clock),
        out(console, parts.printer ? *parts.printer : printer),
        catalogue(*fs),
        ctx{console, table, out, shell, clock, state} {}

  facilities::FileSystem& files() { return *fs; }

  std::unique_ptr<facilities::FileSystem> fs;
  facilities::testing::ScriptedTerminal terminal;
  toolkit::Console console;
  facilities::testing::ScriptedErrorReporter reporter;
  facilities::testing::FixedClock clock;
  store::Table table;
  facilities::testing::MemoryPrinter printer;
  toolkit::OutputRouter out;
  facilities::testing::MemoryCommandShell shell;
  ProgramState state;
  store::testing::TestCatalogue catalogue;
  ActionContext ctx;
};

// TestActions over a folder in memory seen through a FailingFileSystem:
// `base` is the folder itself, `faults` says which operation fails.
struct FailingFolderActions {
  explicit FailingFolderActions(std::deque<facilities::ErrorChoice> answers = {})
      : base(facilities::NewMemoryFileSystem()),
        faults(*new store::testing::FailingFileSystem(*base)),
        t({.folder = std::unique_ptr<facilities::FileSystem>(&faults), .answers = std::move(answers)}) {}

  std::unique_ptr<facilities::FileSystem> base;
  store::testing::FailingFileSystem& faults;  // owned by t
  TestActions t;
};

// Runs `action`; true when it ended by the error report's Quit.
inline bool EndsByQuit(const std::function<void()>& action) {
  try {
    action();
  } catch (const facilities::ProgramQuit&) {
    return true;
  }
  return false;
}

}  // namespace ui::testing
