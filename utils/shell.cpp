#include "utils/shell.h"

#include "facilities/colour.h"
#include "facilities/draw.h"
#include "facilities/error_report.h"

namespace utils {

bool SHELL(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("SHELL");
  facilities::SET_COLOURS(ctx.console, "W+/n");
  facilities::CLEAR_AREA(ctx.console);
  // A terminal without a second screen shows this one under the shell.
  ctx.console.Refresh();
  ctx.shell.RunInteractive(ctx.console.terminal());
  return true;
}

}  // namespace utils
