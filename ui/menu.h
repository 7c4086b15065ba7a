// The pull-down menu bar: a row of titles, one box of items pulled down
// under the open title, and the exit confirmation box. RunMenuBar runs the bar
// until the user confirms leaving it (or an ending action leaves it); it is
// the program's main loop.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "toolkit/console.h"
#include "toolkit/pick_list.h"

namespace ui {

// What an item's routine tells the bar.
enum class BarAnswer { kGoOn, kLeave };

// An item's routine. A plain action (a callable returning nothing) runs and
// the bar goes on; one made with Ending() answers whether the bar goes on.
// An empty one is no action yet: Enter remembers the item and nothing else
// happens.
class MenuAction {
 public:
  MenuAction() = default;
  MenuAction(std::nullptr_t) {}
  template <typename F>
  requires std::invocable<F&> && std::is_void_v<std::invoke_result_t<F&>> MenuAction(F run)
      : run_(std::move(run)) {}

  // An action that may end the bar.
  static MenuAction Ending(std::function<BarAnswer()> run) {
    MenuAction action;
    action.ending_ = std::move(run);
    return action;
  }

  explicit operator bool() const { return run_ || ending_; }
  // Runs the action; a plain one answers kGoOn.
  BarAnswer operator()() const {
    if (ending_) return ending_();
    run_();
    return BarAnswer::kGoOn;
  }

 private:
  std::function<void()> run_;
  std::function<BarAnswer()> ending_;
};

struct MenuItem {
  std::string text;
  MenuAction action;
  bool enabled = true;  // false: shown in colour 5, never chosen
};
// One pull-down menu, its items in order; the table has one per title.
using MenuItems = std::vector<MenuItem>;
using MenuTable = std::vector<MenuItems>;

// The five colour specs of the bar: 1 box frames, 2 item texts and the exit
// box's lines, 3 the bar and the closed titles, 4 the open title and the
// highlighted item, 5 items that cannot be chosen.
using MenuColours = std::array<std::string, 5>;

// Length of the longest item text, at least 1.
int WidestItem(const MenuItems& items);
// Left column of a menu's box: its title's column, unless the box would
// pass the last column; then the box ends on the last column.
int MenuBoxColumn(int title_col, int widest);
// The first character of every item text, in item order, as written.
std::string FirstLetters(const MenuItems& items);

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
// `enabled` are the menu's. Nothing above or below queues Ctrl+End or
// Ctrl+Home and goes on; another key ends the list unless it begins an
// item; a key that begins an enabled item queues Enter and moves to it.
toolkit::PickAnswer MenuKeyReaction(toolkit::Console& console, const std::string& first_letters,
                                    const std::vector<bool>& enabled, toolkit::PickMode mode);

// The exit confirmation box in the middle of the screen. Waits for one key
// and puts back what it covered; kLeave when the key was Esc.
BarAnswer ConfirmExit(toolkit::Console& console, std::string_view frame_colour, std::string_view text_colour);

// Runs the bar on `bar_row` until it ends. The keyboard abort request is
// off while the bar waits and back to its setting while an action runs.
// After every action the screen is rebuilt from the image taken when the
// bar was first drawn.
void RunMenuBar(toolkit::Console& console, const std::vector<std::string>& titles, const MenuTable& table,
                const MenuColours& colours, int bar_row = 0, bool shadow = true);

}  // namespace ui
