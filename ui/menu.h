// The pull-down menu bar: a row of titles, one box of items pulled down
// under the open title, and the exit confirmation box. RunMenuBar runs the bar
// until the user confirms leaving it (or an action returns false); it is the
// program's main loop.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/console.h"

namespace ui {

// An item's routine: true keeps the bar running. Empty: no action yet
// (Enter remembers the item and nothing else happens).
using Action = std::function<bool()>;

// One pull-down menu: three lists of equal length, in item order.
struct MenuEntry {
  std::vector<std::string> texts;
  std::vector<Action> actions;
  std::vector<bool> selectable;
};
using MenuTable = std::vector<MenuEntry>;

// The five colour specs of the bar: 1 box frames, 2 item texts and the exit
// box's lines, 3 the bar and the closed titles, 4 the open title and the
// highlighted item, 5 items that cannot be chosen.
using MenuColours = std::array<std::string, 5>;

// Appends one item to `entry`.
void AddMenuItem(MenuEntry& entry, std::string text, Action action, bool selectable);

// Length of the longest item text, at least 1.
int WidestItem(const MenuEntry& entry);
// Left column of a menu's box: its title's column, unless the box would
// pass the last column; then the box ends on the last column.
int MenuBoxColumn(int title_col, int widest);
// The first character of every item text, in item order, as written.
std::string FirstLetters(const MenuEntry& entry);

// Where everything of the bar goes, worked out once when the bar starts.
struct MenuLayout {
  struct Menu {
    int title_col = 0;
    int title_key = 0;  // the Alt+letter code that opens it
    int widest = 1;
    int box_col = 0;
    std::string first_letters;
    // Box rectangle (frame included) and the pick list's rectangle.
    int box_top = 0, box_left = 0, box_bottom = 0, box_right = 0;
    int list_top = 0, list_left = 0, list_bottom = 0, list_right = 0;
  };
  std::vector<Menu> menus;
};

// Titles must begin, after leading blanks, with a letter A to Z; a title
// that does not gets title key 0 (no key opens it).
MenuLayout LayOutMenuBar(const std::vector<std::string>& titles, const MenuTable& table, int bar_row);

// The pick list's key handler for one open menu: `first_letters` and
// `selectable` are the menu's. Mode 1 and 2 queue Ctrl+End / Ctrl+Home and
// go on; mode 3 ends the list unless the key begins an item; a key that
// begins a selectable item queues Enter and moves to it.
int MenuKeyReaction(toolkit::Console& console, const std::string& first_letters,
                    const std::vector<bool>& selectable, int mode);

// The exit confirmation box in the middle of the screen. Waits for one key
// and puts back what it covered; false (leave) when the key was Esc.
bool ConfirmExit(toolkit::Console& console, std::string_view frame_colour, std::string_view text_colour);

// Runs the bar on `bar_row` until it ends. The keyboard abort request is
// off while the bar waits and back to its setting while an action runs.
// After every action the screen is rebuilt from the image taken when the
// bar was first drawn.
void RunMenuBar(toolkit::Console& console, const std::vector<std::string>& titles, const MenuTable& table,
                const MenuColours& colours, int bar_row = 0, bool shadow = true);

}  // namespace ui
