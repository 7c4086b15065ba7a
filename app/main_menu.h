// RunMainMenu: the program's three menus (Records, Reports, Utilities) over
// the main screen; returns when the user has confirmed leaving the bar.
#pragma once

#include <string>
#include <vector>

#include "ui/action_context.h"
#include "ui/menu.h"

namespace app {

// The titles and the menu table with every item, each action bound to
// `ctx`.
std::vector<std::string> MainMenuTitles();
ui::MenuTable MainMenuTable(ui::ActionContext& ctx);

void RunMainMenu(ui::ActionContext& ctx);

}  // namespace app
