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
  ui::FT_FILL(records, "Add A Record", [&ctx] { return records::ADD(ctx); }, true);
  ui::FT_FILL(records, "Edit A Record", [&ctx] { return records::CDEDIT(ctx); }, true);
  ui::FT_FILL(records, "Delete A Record", [&ctx] { return records::CDDEL(ctx); }, true);
  ui::FT_FILL(records, "Print A Record", [&ctx] { return output::CDPRINT(ctx); }, true);
  ui::FT_FILL(reports, "Full Report", [&ctx] { return output::REPORT(ctx, 1); }, true);
  ui::FT_FILL(reports, "Short Report", [&ctx] { return output::REPORT(ctx, 2); }, true);
  ui::FT_FILL(reports, "Condensed Report", [&ctx] { return output::REPORT(ctx, 3); }, true);
  ui::FT_FILL(utilities, "Check for Duplicates", [&ctx] { return output::CDDUPE(ctx); }, true);
  ui::FT_FILL(utilities, "Sort the Data Base", [&ctx] { return utils::SORT(ctx); }, true);
  ui::FT_FILL(utilities, "Reindex the Data Base", [&ctx] { return INDEX(ctx.console, ctx.table); }, true);
  ui::FT_FILL(utilities, "Program Information", [&ctx] { return utils::PGMINFO(ctx); }, true);
  ui::FT_FILL(utilities, "Dos Shell", [&ctx] { return utils::SHELL(ctx); }, true);
  ui::FT_FILL(utilities, "Zap the DataBase", [&ctx] { return utils::ZAP(ctx); }, true);
  return table;
}

void MAIN_MENU(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("MAIN_MENU");
  const ui::MenuColours colours = {"w+/b", "RG+/B", "w+/b+", "n/w+", "n+/b"};
  ui::DISPLAY_SC(ctx.console);
  ui::FT_MENU1(ctx.console, MainMenuTitles(), MainMenuTable(ctx), colours, 1, true);
}

}  // namespace app
