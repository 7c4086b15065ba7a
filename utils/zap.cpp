/*
 * Empties the catalogue table only after a form has turned a flag that starts false into true; a
 * table without records returns before the question.
 */
#include "utils/zap.h"

#include "facilities/error_report.h"
#include "store/catalogue_names.h"
#include "toolkit/form.h"
#include "ui/furniture.h"

namespace utils {

void EmptyCatalogue(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("EmptyCatalogue");
  facilities::Value noway = false;
  ctx.table.Open(store::kCatalogue);
  if (ctx.table.RecCount() == 0) {
    ui::ShowStatusBox(ctx.console, ui::StatusBox::kDatabaseEmpty);
    return;
  }
  ui::ShowStatusBox(ctx.console, ui::StatusBox::kZapWarning);
  toolkit::GetList getlist;
  // The field edits noway itself, so the answer can be read only after RunForm returns.
  toolkit::AddField(ctx.console, getlist, 14, 32, noway, "Y");
  toolkit::RunForm(ctx.console, getlist);
  if (std::get<bool>(noway)) {
    ctx.table.Open(store::kCatalogue);
    ctx.table.Zap();
  }
}

}  // namespace utils
