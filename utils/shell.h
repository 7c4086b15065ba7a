// RunShell ("Dos Shell"): the host's command interpreter for the user to work
// in, on a cleared bright-white-on-black screen, until they leave it. The
// open table stays open and the folder lock stays held meanwhile; the menu
// redraws its screen afterwards.
#pragma once

#include "ui/action_context.h"

namespace utils {

// Colours "W+/n", the screen cleared and shown, then the interpreter runs
// (ctx.shell). One that cannot be started returns at once.
void RunShell(ui::ActionContext& ctx);

}  // namespace utils
