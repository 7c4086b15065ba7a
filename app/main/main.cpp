// DISCOTEL: a catalogue of a personal audio-CD collection, kept in the
// current folder. main() reads the command line (a mistake in it ends the
// run before any file or the terminal is touched), takes the folder's lock,
// sets up the real terminal, files and keyboard locks, and runs DISCOTEL.
// Whatever ends the run, the terminal is given back before any message is
// written; a printer setting that could not be used at all gets a line
// then, and inside a tmux that holds Esc long, a last line says how to
// shorten that.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/discotel.h"
#include "app/exchange_command.h"
#include "app/usage.h"
#include "facilities/clock.h"
#include "facilities/error_report.h"
#include "facilities/folder_lock.h"
#include "facilities/printer.h"
#include "facilities/terminal/multiplexer.h"
#include "facilities/terminal/ncurses_terminal.h"
#include "facilities/terminal/terminal_type.h"
#include "toolkit/error_box.h"

namespace {

// Once a run in the terminal has ended and the terminal is given back.
void AfterRun(bool terminal_taken, const char* printer_setting, const facilities::Printer& printer) {
  if (!terminal_taken) return;
  if (std::string why = printer.Unusable(); !why.empty()) {
    std::fprintf(stderr, "discotel: %s\n", facilities::UnusablePrinterLine(printer_setting, why).c_str());
  }
  if (auto hint = facilities::TmuxEscapeTimeHint(std::getenv("TMUX"))) {
    std::fprintf(stderr, "discotel: %s\n", hint->c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (app::IsExchangeCommand(args)) {
    app::OutputDevice device;
    if (auto columns = facilities::TerminalColumns(1)) device = {true, *columns};
    return app::RunExchangeCommand(args, std::cout, std::cerr, device);
  }
  const app::CommandLineRead command_line = app::ReadCommandLine(args);
  switch (command_line.action) {
    case app::CommandLine::kHelp:
      std::fputs(app::UsageText().c_str(), stdout);
      return app::kExitOk;
    case app::CommandLine::kVersion:
      std::fputs(app::VersionText().c_str(), stdout);
      return app::kExitOk;
    case app::CommandLine::kMistake:
      std::fprintf(stderr, "discotel: %s\n%s", command_line.mistake.c_str(), app::UsageLines().c_str());
      return app::kExitUsage;
    case app::CommandLine::kRun:
      break;
  }

  // Taken before anything else, so a second copy leaves every file and the
  // terminal alone.
  auto lock = facilities::FolderLock::Take(".");
  if (!lock.ok()) {
    std::fprintf(stderr, "discotel: %s\n", lock.status().message().c_str());
    return lock.status().kind() == facilities::Status::Kind::kInvalidInput ? app::kExitFolderBusy
                                                                           : app::kExitDataKept;
  }

  // Every wait for the printer ends when the run is asked to end.
  const char* printer_setting = std::getenv("DISCOTEL_PRINTER");
  auto printer = facilities::OpenHostPrinter(
      printer_setting, ".", {.end_requested = [] { return facilities::ShutdownRequested(); }});
  app::Outcome outcome;
  bool terminal_taken = false;
  try {
    auto files = facilities::NewPosixFileSystem(".");
    auto locks = facilities::OpenKeyboardLocks();
    facilities::NcursesTerminal terminal;
    terminal_taken = true;
    app::EndRequestTerminal end_terminal(terminal, [] { return facilities::ShutdownRequested(); });
    toolkit::Console console(end_terminal);
    toolkit::ConsoleErrorReporter reporter(console);
    auto clock = facilities::NewSystemClock();
    store::Table table(*files, reporter, *clock);
    auto shell = facilities::NewHostCommandShell();
    // Ctrl+C ends the run at once: every completed change is already in
    // CD.DBF, which the next start uses.
    facilities::SetAbortHook([&table] { table.CloseAll(); });
    app::Host host{*files, console, *locks, table, *printer, *shell, *clock, app::HostDataFolders()};
    outcome = app::RunDiscotel(host);
    facilities::SetAbortHook(nullptr);
  } catch (const facilities::ProgramQuit& quit) {
    facilities::SetAbortHook(nullptr);
    facilities::RestoreTerminal();
    facilities::WriteQuitReport(std::cerr, quit);
    AfterRun(terminal_taken, printer_setting, *printer);
    return app::kExitQuit;
  } catch (const std::exception& error) {
    facilities::SetAbortHook(nullptr);
    facilities::RestoreTerminal();
    std::fprintf(stderr, "discotel: %s\n", error.what());
    AfterRun(terminal_taken, printer_setting, *printer);
    return app::kExitDataKept;
  }
  facilities::RestoreTerminal();
  if (!outcome.message.empty()) std::fprintf(stderr, "discotel: %s\n", outcome.message.c_str());
  AfterRun(terminal_taken, printer_setting, *printer);
  return outcome.exit_status;
}
