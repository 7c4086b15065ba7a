// MAIN_MENU: the program's three menus (Records, Reports, Utilities) over
// the main screen; returns when the user has confirmed leaving the bar.
#pragma once

#include "app/discotel.h"
#include "app/program_state.h"
#include "ui/menu.h"

namespace app {

// The titles and the menu table with every item; items whose routines are
// not part of the program yet have no action.
std::vector<std::string> MainMenuTitles();
ui::MenuTable MainMenuTable(Host& host, ProgramState& state);

void MAIN_MENU(Host& host, ProgramState& state);

}  // namespace app
