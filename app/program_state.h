// The program-wide values every routine shares for the whole run: the
// chooser's line buffer EDIT_CHOIC and the item number PICK. The form
// settings fixed at start-up live with the form layer
// (facilities::form_settings()); menu wrap is kept here, though no screen
// of the program depends on it.
#pragma once

#include <string>

namespace app {

struct ProgramState {
  std::string edit_choic = std::string(79, ' ');
  int pick = 1;
  bool menu_wrap = false;
};

}  // namespace app
