#include "app/main_menu.h"

#include "app/catalogue.h"
#include "facilities/error_report.h"
#include "output/duplicates.h"
#include "output/print_record.h"
#include "output/report.h"
#include "records/add.h"
#include "records/delete.h"
#include "records/edit.h"
#include "ui/furniture.h"
#include "utils/program_info.h"
#include "utils/shell.h"
#include "utils/sort.h"
#include "utils/zap.h"

namespace app {

std::vector<std::string> MainMenuTitles() {
  return {"   Records   ", "   Reports   ", "   Utilities   "};
}

ui::MenuTable MainMenuTable(ui::ActionContext& ctx) {
  ui::MenuTable table(3);
  ui::MenuEntry& records = table[0];
  ui::MenuEntry& reports = table[1];
  ui::MenuEntry& utilities = table[2];
  ui::AddMenuItem(
      records, "Add A Record", [&ctx] { return records::AddRecords(ctx); }, true);
  ui::AddMenuItem(
      records, "Edit A Record", [&ctx] { return records::EditRecords(ctx); }, true);
  ui::AddMenuItem(
      records, "Delete A Record", [&ctx] { return records::DeleteRecords(ctx); }, true);
  ui::AddMenuItem(
      records, "Print A Record", [&ctx] { return output::PrintRecord(ctx); }, true);
  ui::AddMenuItem(
      reports, "Full Report", [&ctx] { return output::RunReport(ctx, output::ReportKind::kFull); }, true);
  ui::AddMenuItem(
      reports, "Short Report", [&ctx] { return output::RunReport(ctx, output::ReportKind::kShort); }, true);
  ui::AddMenuItem(
      reports, "Condensed Report", [&ctx] { return output::RunReport(ctx, output::ReportKind::kCondensed); }, true);
  ui::AddMenuItem(
      utilities, "Check for Duplicates", [&ctx] { return output::ListDuplicates(ctx); }, true);
  ui::AddMenuItem(
      utilities, "Sort the Data Base", [&ctx] { return utils::SortCatalogue(ctx); }, true);
  ui::AddMenuItem(
      utilities, "Reindex the Data Base", [&ctx] { return ReindexCatalogue(ctx.console, ctx.table); }, true);
  ui::AddMenuItem(
      utilities, "Program Information", [&ctx] { return utils::ShowProgramInfo(ctx); }, true);
  ui::AddMenuItem(
      utilities, "Dos Shell", [&ctx] { return utils::RunShell(ctx); }, true);
  ui::AddMenuItem(
      utilities, "Zap the DataBase", [&ctx] { return utils::EmptyCatalogue(ctx); }, true);
  return table;
}

void RunMainMenu(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("RunMainMenu");
  const ui::MenuColours colours = {"w+/b", "RG+/B", "w+/b+", "n/w+", "n+/b"};
  ui::DrawMainScreen(ctx.console);
  ui::RunMenuBar(ctx.console, MainMenuTitles(), MainMenuTable(ctx), colours, 1, true);
}

}  // namespace app
