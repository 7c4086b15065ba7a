/*
 * Paints one fixed screen and blocks until a key arrives, whose value is dropped. The colours are
 * set before the clearing so that the blanks take them.
 */
#include "utils/program_info.h"

#include "facilities/error_report.h"
#include "facilities/version.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"
#include "ui/logo.h"

namespace utils {

void ShowProgramInfo(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("ShowProgramInfo");
  toolkit::SetColours(ctx.console, "W+/n");
  toolkit::ClearArea(ctx.console);
  ui::DrawLogo(ctx.console, 3, 15);
  toolkit::WriteAt(ctx.console, 11, 39, "Version " + std::string(facilities::kVersion));
  ctx.console.WaitKey();
}

}  // namespace utils
