#include "utils/shell.h"

#include "facilities/error_report.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"

namespace utils {

void RunShell(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("RunShell");
  toolkit::SetColours(ctx.console, "W+/n");
  toolkit::ClearArea(ctx.console);
  // A terminal without a second screen shows this one under the shell.
  ctx.console.Refresh();
  ctx.shell.RunInteractive(ctx.console.terminal());
}

}  // namespace utils
