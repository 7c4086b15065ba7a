// The program-wide values every routine shares for the whole run: the
// chooser's line buffer EDIT_CHOIC and the item number PICK. Menu wrap is
// kept here too, though no screen of the program depends on it. The form
// settings fixed at start-up live with the console (Console::form_settings()).
#pragma once

#include <string>

namespace ui {

struct ProgramState {
  std::string edit_choic = std::string(79, ' ');
  int pick = 1;
  bool menu_wrap = false;
};

}  // namespace ui
