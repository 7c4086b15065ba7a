// RunDiscotel, the whole program run once from start to end: the archive
// expanded into the table, the intro screen, a new table or the index files
// when they are missing, the keyboard locks, the menu bar, and the table
// packed back into the archive.
//
// The catalogue's files are expanded, packed and erased as
// app/catalogue_files.h says; a failure there ends the run with the files as
// they were and a message that says what to do.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "facilities/clock.h"
#include "facilities/command_shell.h"
#include "facilities/file_system.h"
#include "facilities/keyboard_locks.h"
#include "facilities/printer.h"
#include "store/table.h"
#include "toolkit/console.h"
#include "ui/action_context.h"

namespace app {

// Thrown out of a wait for a key once the program has been asked to end
// (SIGHUP, SIGTERM); the run then shuts down as leaving the menu does.
class EndRequested : public std::runtime_error {
 public:
  EndRequested() : std::runtime_error("the program was asked to end") {}
};

// A terminal that turns a pending end request into EndRequested at the
// next wait for a key: `pending` is asked before and after every wait, and
// the real terminal's shutdown key counts as one.
class EndRequestTerminal final : public facilities::Terminal {
 public:
  EndRequestTerminal(facilities::Terminal& inner, std::function<bool()> pending)
      : inner_(inner), pending_(std::move(pending)) {}
  void Present(const facilities::ScreenBuffer& screen) override { inner_.Present(screen); }
  std::optional<int> ReadKey(bool wait) override;
  void SetAbortEnabled(bool enabled) override { inner_.SetAbortEnabled(enabled); }
  void Suspend() override { inner_.Suspend(); }
  void Resume() override { inner_.Resume(); }

 private:
  facilities::Terminal& inner_;
  std::function<bool()> pending_;
};

// What the program runs on. The menu actions get the console, table,
// printer, shell and clock through the ActionContext built from it.
struct Host {
  facilities::FileSystem& files;  // the catalogue folder
  toolkit::Console& console;
  facilities::KeyboardLocks& locks;
  store::Table& table;  // over `files`
  facilities::Printer& printer;
  facilities::CommandShell& shell;
  facilities::Clock& clock;
  // Where FIELDS.DBF is looked for when the catalogue folder has none.
  DataFolders data_folders;
};

// How a run ended: the exit status, and for a failure the message for the
// user (it names the file and says what to do), written once the terminal
// is back to normal.
struct Outcome {
  int exit_status = 0;
  std::string message;
};

Outcome RunDiscotel(Host& host);

// The steps, in their order; ExpandArchiveAndShowIntro and PackAndShutDown return false after a
// failure they have put into `outcome`.
bool ExpandArchiveAndShowIntro(Host& host, Outcome& outcome);
// PrepareIndexesAndLocks takes the menu's context over `host`: a missing
// artist index has every index file rebuilt as the menu's Reindex does.
void PrepareIndexesAndLocks(Host& host, ui::ActionContext& ctx);
bool PackAndShutDown(Host& host, Outcome& outcome);

// The intro screen, drawn on a cleared screen.
void DrawIntroScreen(toolkit::Console& console);

}  // namespace app
