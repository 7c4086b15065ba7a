#include "utils/program_info.h"

#include "facilities/colour.h"
#include "facilities/draw.h"
#include "facilities/error_report.h"
#include "ui/logo.h"

namespace utils {

bool ShowProgramInfo(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("ShowProgramInfo");
  facilities::SetColours(ctx.console, "W+/n");
  facilities::ClearArea(ctx.console);
  ui::DrawLogo(ctx.console, 3, 15);
  facilities::WriteAt(ctx.console, 11, 39, "Version 3.10");
  ctx.console.WaitKey();
  return true;
}

}  // namespace utils
