#include "utils/shell.h"

#include "facilities/colour.h"
#include "facilities/draw.h"
#include "facilities/error_report.h"

namespace utils {

bool RunShell(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("RunShell");
  facilities::SetColours(ctx.console, "W+/n");
  facilities::ClearArea(ctx.console);
  // A terminal without a second screen shows this one under the shell.
  ctx.console.Refresh();
  ctx.shell.RunInteractive(ctx.console.terminal());
  return true;
}

}  // namespace utils
