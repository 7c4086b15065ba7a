#include "app/discotel.h"

#include "app/data_steps.h"
#include "app/folder_lock.h"
#include "app/main_menu.h"
#include "app/usage.h"
#include "facilities/error_report.h"
#include "facilities/terminal/ncurses_terminal.h"
#include "records/delete.h"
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

namespace {

constexpr char kArchive[] = "CD.CMP";
constexpr char kTable[] = "CD.DBF";
constexpr char kArtistIndex[] = "CD_ART.NTX";

// What to mend when a file of the catalogue folder cannot be written.
std::string WhatStopsWriting(const facilities::Status& why) {
  if (why.kind() == facilities::Status::Kind::kDiskFull) return "The disk is full: make room on it";
  return "The folder cannot be written (read-only, or not yours): make it writable";
}

}  // namespace

void DrawIntroScreen(Console& console) {
  toolkit::SetColours(console, "W/N");
  toolkit::ClearArea(console);
  console.screen().SetCursor(0, 0);
  toolkit::SetColours(console, "rb/n");
  ui::DrawLogo(console, 3, 14);
  toolkit::SetColours(console, "gr+/n");
  toolkit::WriteAt(console, 10, 14, "    The Easy Way to Catalog those Audio CD's      ");
  toolkit::SetColours(console, "G/N");
  toolkit::WriteAt(console, 14, 14, "                 Version 3.10");
  toolkit::SetColours(console, "W+/n");
  toolkit::WriteAt(console, 20, 14, "           Press Any Key to Continue");
}

bool ExpandArchiveAndShowIntro(Host& host, Outcome& outcome) {
  facilities::ActiveRoutine active("ExpandArchiveAndShowIntro");
  facilities::FileSystem& files = host.files;
  if (files.ExistsAnyCase(kArchive)) {
    std::string archive = files.Resolve(kArchive);
    Expansion expanded = ExpandArchive(host);
    if (!expanded.ok()) {
      outcome.exit_status = kExitDataKept;
      if (expanded.table_not_written) {
        // The archive was read as far as the write allowed: nothing says it
        // is damaged, so the folder is what to mend.
        outcome.message = "DISCOTEL could not write " + std::string(kTable) + " from " + archive + ": " +
                          expanded.status.message() + "\nNothing was changed: " + archive +
                          " is kept as it was. " + WhatStopsWriting(expanded.status) +
                          ", then start DISCOTEL again.";
      } else {
        outcome.message = "DISCOTEL could not expand " + archive + ": " + expanded.status.message() +
                          "\nNothing was changed: " + archive +
                          " is kept as it was. Restore it from a backup copy, or move it"
                          " away to start with the table CD.DBF, if there is one.";
      }
      return false;
    }
    facilities::Status removed = files.Remove(archive);
    if (removed.ok()) removed = files.SyncFolder();
    if (!removed.ok()) {
      // Both files hold the catalogue; the next start expands the archive again.
      outcome.exit_status = kExitDataKept;
      outcome.message = "DISCOTEL could not erase " + archive + " after expanding it: " +
                        removed.message() +
                        "\nThe catalogue is safe in both files. Make the folder writable"
                        " and start DISCOTEL again.";
      return false;
    }
  }
  DrawIntroScreen(host.console);
  host.console.WaitKey();
  return true;
}

void PrepareIndexesAndLocks(Host& host, ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("PrepareIndexesAndLocks");
  if (!host.files.ExistsAnyCase(kArtistIndex)) {
    toolkit::SetColours(host.console, "W+/n");
    toolkit::ClearArea(host.console);
    utils::ReindexCatalogue(ctx);
  } else {
    // ReindexCatalogue opens the table; without it, a table the store refuses would
    // first show up in whatever the menu does.
    OpenTableOnce(host);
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
  CloseAllTables(host);
  if (!host.files.ExistsAnyCase(kTable)) {
    // Asked to end on a first run before the table was made: nothing to keep.
    ClearAtTheEnd(host.console);
    return true;
  }
  std::string table = host.files.Resolve(kTable);
  // Only a table this run opens as sound is packed: the archive of one the
  // store refuses would not expand again, and erasing the table would leave
  // nothing to mend.
  facilities::Status sound = CheckTable(host);
  if (!sound.ok()) {
    outcome.exit_status = kExitDataKept;
    outcome.message = "DISCOTEL did not pack " + table + " into CD.CMP: " + sound.message() +
                      "\nNothing was changed: " + table +
                      " is kept as it was, and CD.CMP was not written. Start DISCOTEL again once " + table +
                      " is restored.";
    return false;
  }
  ui::ShowStatusBox(host.console, ui::StatusBox::kClosingFiles);
  host.console.Refresh();
  facilities::Status packed = CompressTable(host);
  if (!packed.ok()) {
    outcome.exit_status = kExitDataKept;
    outcome.message = "DISCOTEL could not write CD.CMP: " + packed.message() +
                      "\nYour catalogue is safe in " + table +
                      ", which was kept. Make room on the disk or make the folder"
                      " writable, then start DISCOTEL again: it carries on from " +
                      table + ".";
    return false;
  }
  facilities::Status removed = host.files.Remove(table);
  if (removed.ok()) removed = host.files.SyncFolder();
  ClearAtTheEnd(host.console);
  if (!removed.ok()) {
    // CD.CMP is complete; the next start expands it over the stale table.
    outcome.exit_status = kExitDataKept;
    outcome.message = "DISCOTEL wrote CD.CMP but could not erase " + table + ": " +
                      removed.message() +
                      "\nNothing is lost: the next start uses CD.CMP.";
    return false;
  }
  return true;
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
  const bool had_data = host.files.ExistsAnyCase(kArchive) || host.files.ExistsAnyCase(kTable);
  try {
    if (!ExpandArchiveAndShowIntro(host, outcome)) return outcome;
    if (!had_data) {
      facilities::Status found = FindStructureTable(host);
      if (!found.ok()) {
        outcome.exit_status = kExitDataKept;
        outcome.message = "DISCOTEL cannot create a new catalogue: " + found.message() +
                          "\nFIELDS.DBF comes with the program: copy it into this folder"
                          " and start DISCOTEL again.";
        return outcome;
      }
      try {
        CreateTable(host);
      } catch (const EndRequested&) {
        // Asked to end while the error report said why the new catalogue
        // could not be made: that failure is the run's result, not a
        // normal end.
        if (!host.files.ExistsAnyCase(kTable)) {
          outcome.exit_status = kExitDataKept;
          facilities::Status structure = CheckStructureTable(host);
          if (structure.ok()) {
            // FIELDS.DBF makes a catalogue: it was the writing that failed.
            outcome.message = "DISCOTEL could not write a new " + std::string(kTable) +
                              " and was asked to end.\nNothing was written. Make the folder writable"
                              " and make room on the disk, then start DISCOTEL again.";
          } else {
            outcome.message = "DISCOTEL could not create a new catalogue: " + structure.message() +
                              "\nNothing was written. Copy the FIELDS.DBF that comes with the program"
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
