// PICK_LIST: a vertical list of items in a rectangle from which the user
// picks one. With a key handler, the handler decides what most keys do (the
// protocol of the menu bar): modes 0 (idle), 1 (nothing selectable above),
// 2 (nothing selectable below), 3 (a key the list does not move on); answers
// 1 (end, returning the highlighted item), 2 (go on), 3 (move to the next
// selectable item starting with the last key's character, then go on).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "facilities/console.h"

namespace facilities {

using PickHandler = std::function<int(int mode)>;

// Returns the chosen item's number (1-based), or 0 when the user left the
// list with Esc, Left or Right (told apart by Console::LastKey()). Items end
// at the first empty one. `selectable` may be empty (all selectable).
int PICK_LIST(Console& console, int top, int left, int bottom, int right,
              const std::vector<std::string>& items, const std::vector<bool>& selectable = {},
              const PickHandler& handler = nullptr, int first = 1);

}  // namespace facilities
