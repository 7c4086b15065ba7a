#include "utils/program_info.h"

#include "facilities/colour.h"
#include "facilities/draw.h"
#include "facilities/error_report.h"
#include "ui/logo.h"

namespace utils {

bool PGMINFO(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("PGMINFO");
  facilities::SET_COLOURS(ctx.console, "W+/n");
  facilities::CLEAR_AREA(ctx.console);
  ui::DrawLogo(ctx.console, 3, 15);
  facilities::SAY_AT(ctx.console, 11, 39, "Version 3.10");
  ctx.console.WaitKey();
  return true;
}

}  // namespace utils
