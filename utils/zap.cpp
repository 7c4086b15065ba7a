#include "utils/zap.h"

#include "facilities/error_report.h"
#include "facilities/form.h"
#include "ui/furniture.h"

namespace utils {

bool ZAP(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("ZAP");
  facilities::Value noway = false;
  ctx.table.Open("CD");
  if (ctx.table.RecCount() == 0) {
    ui::WINDOW(ctx.console, 8);
    return true;
  }
  ui::WINDOW(ctx.console, 6);
  facilities::GetList getlist;
  facilities::ADD_FIELD(ctx.console, getlist, 14, 32, noway, "Y");
  facilities::RUN_FORM(ctx.console, getlist);
  if (std::get<bool>(noway)) {
    ctx.table.Open("CD");
    ctx.table.Zap();
  }
  return true;
}

}  // namespace utils
