#include "utils/zap.h"

#include "facilities/error_report.h"
#include "toolkit/form.h"
#include "ui/furniture.h"

namespace utils {

bool EmptyCatalogue(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("EmptyCatalogue");
  facilities::Value noway = false;
  ctx.table.Open("CD");
  if (ctx.table.RecCount() == 0) {
    ui::ShowStatusBox(ctx.console, ui::StatusBox::kDatabaseEmpty);
    return true;
  }
  ui::ShowStatusBox(ctx.console, ui::StatusBox::kZapWarning);
  toolkit::GetList getlist;
  toolkit::AddField(ctx.console, getlist, 14, 32, noway, "Y");
  toolkit::RunForm(ctx.console, getlist);
  if (std::get<bool>(noway)) {
    ctx.table.Open("CD");
    ctx.table.Zap();
  }
  return true;
}

}  // namespace utils
