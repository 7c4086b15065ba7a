#include "app/discotel.h"

#include <string>

#include "app/catalogue_files.h"
#include "app/folder_lock.h"
#include "app/main_menu.h"
#include "app/usage.h"
#include "facilities/error_report.h"
#include "facilities/terminal/ncurses_terminal.h"
#include "facilities/version.h"
#include "records/artist_order.h"
#include "records/delete.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "toolkit/colour.h"
#include "toolkit/console_output.h"
#include "toolkit/draw.h"
#include "toolkit/form.h"
#include "ui/furniture.h"
#include "ui/logo.h"
#include "utils/reindex.h"

namespace app {

using toolkit::Console;

std::optional<int> EndRequestTerminal::ReadKey(bool wait) {
  if (pending_()) throw EndRequested();
  std::optional<int> key = inner_.ReadKey(wait);
  if (pending_() || key == facilities::kShutdownKey) throw EndRequested();
  return key;
}

void DrawIntroScreen(Console& console) {
  toolkit::SetColours(console, "W/N");
  toolkit::ClearArea(console);
  console.screen().SetCursor(0, 0);
  toolkit::SetColours(console, "rb/n");
  ui::DrawLogo(console, 3, 14);
  toolkit::SetColours(console, "gr+/n");
  toolkit::WriteAt(console, 10, 14, "    The Easy Way to Catalog those Audio CD's      ");
  toolkit::SetColours(console, "G/N");
  toolkit::WriteAt(console, 14, 14, "                 Version " + std::string(facilities::kVersion));
  toolkit::SetColours(console, "W+/n");
  toolkit::WriteAt(console, 20, 14, "           Press Any Key to Continue");
}

bool ExpandArchiveAndShowIntro(Host& host, Outcome& outcome) {
  facilities::ActiveRoutine active("ExpandArchiveAndShowIntro");
  if (!ExpandAtStartUp(host, outcome)) return false;
  DrawIntroScreen(host.console);
  host.console.WaitKey();
  return true;
}

void PrepareIndexesAndLocks(Host& host, ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("PrepareIndexesAndLocks");
  if (!host.files.ExistsAnyCase(store::kArtistIndexFile)) {
    toolkit::SetColours(host.console, "W+/n");
    toolkit::ClearArea(host.console);
    utils::ReindexCatalogue(ctx);
  } else {
    // ReindexCatalogue opens the table; without it, a table the store refuses would
    // first show up in whatever the menu does. CD_ART is read and checked
    // here rather than by the first chooser.
    host.table.Open(store::kCatalogue);
    records::CheckArtistOrder(host.table);
    host.table.CloseAll();
  }
  records::FinishDeletes(host.table);
  if (!facilities::CapsLock(host.locks)) facilities::CapsLock(host.locks, true);
  if (!facilities::NumLock(host.locks)) facilities::NumLock(host.locks, true);
}

namespace {

void ClearAtTheEnd(Console& console) {
  toolkit::SetColours(console, "W+/n");
  toolkit::ClearArea(console);
  console.screen().SetCursor(0, 0);
  console.Refresh();
}

}  // namespace

bool PackAndShutDown(Host& host, Outcome& outcome) {
  facilities::ActiveRoutine active("PackAndShutDown");
  host.table.CloseAll();
  if (!host.files.ExistsAnyCase(store::kCatalogueFile)) {
    // Asked to end on a first run before the table was made: nothing to keep.
    ClearAtTheEnd(host.console);
    return true;
  }
  if (!CheckBeforePacking(host, outcome)) return false;
  ui::ShowStatusBox(host.console, ui::StatusBox::kClosingFiles);
  host.console.Refresh();
  if (!PackTable(host, outcome)) return false;
  const bool erased = EraseTableAfterPacking(host, outcome);
  ClearAtTheEnd(host.console);
  return erased;
}

Outcome RunDiscotel(Host& host) {
  facilities::ActiveRoutine active("RunDiscotel");
  Outcome outcome;
  ui::ProgramState state;
  host.console.form_settings().bell = false;
  host.console.form_settings().confirm = false;
  state.menu_wrap = true;
  toolkit::OutputRouter out(host.console, host.printer);
  ui::ActionContext ctx{host.console, host.table, out, host.shell, host.clock, state};

  // A damaged index file is rebuilt from its catalogue key; a table short of
  // a catalogue field is neither opened nor made.
  host.table.raw().SetIndexKeys(store::CatalogueIndexes());
  host.table.raw().SetFieldRule(store::CatalogueFieldRule());
  RemoveLeftoverTemporaries(host.files);
  const bool had_data =
      host.files.ExistsAnyCase(store::kArchiveFile) || host.files.ExistsAnyCase(store::kCatalogueFile);
  try {
    if (!ExpandArchiveAndShowIntro(host, outcome)) return outcome;
    if (!had_data) {
      facilities::Status found = FindStructureTable(host);
      if (!found.ok()) {
        outcome.exit_status = kExitDataKept;
        outcome.message = "DISCOTEL cannot create a new catalogue: " + found.message() + "\n" +
                          store::kStructureFile +
                          " comes with the program: copy it into this folder"
                          " and start DISCOTEL again.";
        return outcome;
      }
      try {
        CreateCatalogue(host.console, host.table, host.data_folders);
      } catch (const EndRequested&) {
        // Asked to end while the error report said why the new catalogue
        // could not be made: that failure is the run's result, not a
        // normal end.
        if (!host.files.ExistsAnyCase(store::kCatalogueFile)) {
          outcome.exit_status = kExitDataKept;
          facilities::Status structure = CheckStructureTable(host);
          if (structure.ok()) {
            // FIELDS.DBF makes a catalogue: it was the writing that failed.
            outcome.message = "DISCOTEL could not write a new " + std::string(store::kCatalogueFile) +
                              " and was asked to end.\nNothing was written. Make the folder writable"
                              " and make room on the disk, then start DISCOTEL again.";
          } else {
            outcome.message = "DISCOTEL could not create a new catalogue: " + structure.message() +
                              "\nNothing was written. Copy the " + store::kStructureFile +
                              " that comes with the program"
                              " into this folder and start DISCOTEL again.";
          }
          return outcome;
        }
        throw;
      }
    }
    PrepareIndexesAndLocks(host, ctx);
    RunMainMenu(ctx);
  } catch (const EndRequested&) {
    // Shut down as leaving the menu does.
  }
  if (!PackAndShutDown(host, outcome)) return outcome;
  outcome.exit_status = kExitOk;
  return outcome;
}

}  // namespace app
