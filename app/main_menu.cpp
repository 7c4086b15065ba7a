/*
 * Puts the program's menus together: one list gives the titles on the bar, a second the items
 * under each title, and every item carries a lambda that calls the routine doing the work with the
 * one shared context. RunMainMenu hands both lists to the menu bar, which goes on until the user
 * leaves it.
 */
#include "app/main_menu.h"

#include "facilities/error_report.h"
#include "output/duplicates.h"
#include "output/print_record.h"
#include "output/report.h"
#include "records/add.h"
#include "records/delete.h"
#include "records/edit.h"
#include "ui/furniture.h"
#include "utils/program_info.h"
#include "utils/reindex.h"
#include "utils/shell.h"
#include "utils/sort.h"
#include "utils/zap.h"

namespace app {

std::vector<std::string> MainMenuTitles() { return {"   Records   ", "   Reports   ", "   Utilities   "}; }

// The outer lists stand in the order of MainMenuTitles, so a menu added or moved here needs the
// same change there. Every action holds a reference to `ctx`, not a copy: `ctx` must outlive the
// table.
ui::MenuTable MainMenuTable(ui::ActionContext& ctx) {
  return {
      {
          {"Add A Record", [&ctx] { records::AddRecords(ctx); }},
          {"Edit A Record", [&ctx] { records::EditRecords(ctx); }},
          {"Delete A Record", [&ctx] { records::DeleteRecords(ctx); }},
          {"Print A Record", [&ctx] { output::PrintRecord(ctx); }},
      },
      {
          {"Full Report", [&ctx] { output::RunReport(ctx, output::ReportKind::kFull); }},
          {"Short Report", [&ctx] { output::RunReport(ctx, output::ReportKind::kShort); }},
          {"Condensed Report", [&ctx] { output::RunReport(ctx, output::ReportKind::kCondensed); }},
      },
      {
          {"Check for Duplicates", [&ctx] { output::ListDuplicates(ctx); }},
          {"Sort the Data Base", [&ctx] { utils::SortCatalogue(ctx); }},
          {"Reindex the Data Base", [&ctx] { utils::ReindexCatalogue(ctx); }},
          {"Program Information", [&ctx] { utils::ShowProgramInfo(ctx); }},
          {"Dos Shell", [&ctx] { utils::RunShell(ctx); }},
          {"Zap the DataBase", [&ctx] { utils::EmptyCatalogue(ctx); }},
      },
  };
}

void RunMainMenu(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("RunMainMenu");
  const ui::MenuColours colours = {"w+/b", "RG+/B", "w+/b+", "n/w+", "n+/b"};
  // Drawn first, since the bar and its boxes go on top of it.
  ui::DrawMainScreen(ctx.console);
  ui::RunMenuBar(ctx.console, MainMenuTitles(), MainMenuTable(ctx), colours, 1, true);
}

}  // namespace app
