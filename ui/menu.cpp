/*
 * Runs a bar of pull-down menus until an action or a confirmed Escape ends it. LayOutMenuBar first
 * works out every position and shortcut. RunMenuBar then loops: it repaints the saved screen,
 * opens the current menu, lets the pick list run, and acts on the key that ended the list.
 * MenuKeyReaction serves the pick list while it runs and steers it by queueing keys. Console state
 * is shared throughout, so the last key, the colours and the abort setting must be handled in the
 * order shown.
 */
#include "ui/menu.h"

#include <algorithm>
#include <cctype>

#include "facilities/keys.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"
#include "ui/furniture.h"

namespace ui {

namespace keys = facilities::keys;
using toolkit::Console;

using toolkit::PickAnswer;
using toolkit::PickMode;

// Starting at 1 gives a menu without items, or with empty texts only, a box one column wide
// inside.
int WidestItem(const MenuItems& items) {
  int widest = 1;
  for (const MenuItem& item : items) widest = std::max(widest, static_cast<int>(item.text.size()));
  return widest;
}

// The box is four columns wider than its longest item, and one that would pass the right edge is
// moved left to end on it. With a last column of 79, a title at 60 and a width of 20 need 84
// columns, so the box starts at 56 and ends at 79.
int MenuBoxColumn(int title_col, int widest) {
  if (title_col + widest + 4 > facilities::kLastCol + 1) return facilities::kLastCol - 3 - widest;
  return title_col;
}

// Each item gives exactly one character, a blank when it has no text, so a position in the string
// is also the item's index in the enabled flags.
std::string FirstLetters(const MenuItems& items) {
  std::string keys;
  for (const MenuItem& item : items) keys.push_back(item.text.empty() ? ' ' : item.text[0]);
  return keys;
}

namespace {

// Leading blanks are skipped, so " File" gives F and entry 5 of the Alt table. A title that does
// not start with a letter gives 0, which RunMenuBar takes as no shortcut.
int TitleKey(const std::string& title) {
  size_t at = title.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  int letter = std::toupper(static_cast<unsigned char>(title[at]));
  if (letter < 'A' || letter > 'Z') return 0;
  return keys::kAltLetter[letter - 'A'];
}

}  // namespace

MenuLayout LayOutMenuBar(const std::vector<std::string>& titles, const MenuTable& table, int bar_row) {
  MenuLayout layout;
  int col = 0;
  for (size_t i = 0; i < titles.size(); ++i) {
    MenuLayout::Menu menu;
    menu.title_col = col;
    // One blank column separates the titles: after a title of 6 characters at column 0 the next
    // one starts at 7.
    col += static_cast<int>(titles[i].size()) + 1;
    menu.title_key = TitleKey(titles[i]);
    static const MenuItems kNoItems;
    // The table may be shorter than the list of titles, and a title without an entry gets an empty
    // menu.
    const MenuItems& items = i < table.size() ? table[i] : kNoItems;
    menu.widest = WidestItem(items);
    menu.box_col = MenuBoxColumn(menu.title_col, menu.widest);
    menu.first_letters = FirstLetters(items);
    int n = static_cast<int>(items.size());
    menu.box_top = bar_row + 1;
    // With the bar on row 0 and three items, the frame runs from row 1 to 5 and the items stand on
    // rows 2 to 4.
    menu.box_bottom = bar_row + n + 2;
    menu.box_left = menu.box_col;
    menu.box_right = menu.box_col + menu.widest + 3;
    menu.list_top = bar_row + 2;
    // The list is given the box's bottom row and uses as many rows as it
    // has items.
    menu.list_bottom = bar_row + n + 2;
    menu.list_left = menu.box_col + 2;
    menu.list_right = menu.box_col + menu.widest + 1;
    layout.menus.push_back(menu);
  }
  return layout;
}

PickAnswer MenuKeyReaction(Console& console, const std::string& first_letters,
                           const std::vector<bool>& enabled, PickMode mode) {
  switch (mode) {
    case PickMode::kNothingAbove:
      // Moving past the first item queues Ctrl+End, and moving past the last one queues Ctrl+Home,
      // to carry the highlight round to the other end.
      console.ReplaceWaitingKeys({keys::kCtrlEnd});
      return PickAnswer::kGoOn;
    case PickMode::kNothingBelow:
      console.ReplaceWaitingKeys({keys::kCtrlHome});
      return PickAnswer::kGoOn;
    case PickMode::kOtherKey: {
      char ch = static_cast<char>(std::toupper(console.LastKey() & 0xFF));
      size_t at = first_letters.find(ch);
      // A key that is no item's letter ends the list, which hands it to RunMenuBar to read as a
      // bar key such as Left or an Alt shortcut.
      if (at == std::string::npos) return PickAnswer::kEnd;
      // The letter of a disabled item is swallowed and the menu stays open.
      if (at < enabled.size() && !enabled[at]) return PickAnswer::kGoOn;
      // The queued Enter picks the item once the list has moved to it, so one letter both finds
      // and runs it.
      console.ReplaceWaitingKeys({keys::kEnter});
      return PickAnswer::kMoveToLetter;
    }
    case PickMode::kIdle:
      return PickAnswer::kGoOn;
  }
  return PickAnswer::kGoOn;
}

// Everything the question changes is recorded before drawing and put back after the key: the cells
// under the frame, the colours and the cursor. With a last row of 24, m is 12 and the frame covers
// rows 11 to 14.
BarAnswer ConfirmExit(Console& console, std::string_view frame_colour, std::string_view text_colour) {
  facilities::ScreenBuffer& screen = console.screen();
  const int m = facilities::kLastRow / 2;
  bool cursor_was_visible = screen.cursor_visible();
  screen.SetCursorVisible(false);
  toolkit::SavedArea saved = toolkit::SaveArea(console, m - 1, 24, m + 2, 55);
  facilities::ColourSet colours_before = console.colours();

  toolkit::SetColours(console, frame_colour);
  DrawShadow(console, m - 1, 24, m + 2, 55);
  toolkit::DrawFrame(console, m - 1, 24, m + 2, 55, std::string(toolkit::kDoubleFrame) + " ");
  toolkit::SetColours(console, text_colour);
  toolkit::WriteAt(console, m, 26, "Press ESCape To Confirm Exit");
  toolkit::WriteAt(console, m + 1, 27, "Or Any Other Key To Resume");

  int key = console.WaitKey();
  console.colours() = colours_before;
  toolkit::RestoreArea(console, saved);
  screen.SetCursorVisible(cursor_was_visible);
  return key == keys::kEsc ? BarAnswer::kLeave : BarAnswer::kGoOn;
}

namespace {

// The texts and enabled flags of a menu's items, as the pick list takes
// them.
struct PickItems {
  std::vector<std::string> texts;
  std::vector<bool> enabled;
};

PickItems ForPickList(const MenuItems& items) {
  PickItems list;
  for (const MenuItem& item : items) {
    list.texts.push_back(item.text);
    list.enabled.push_back(item.enabled);
  }
  return list;
}

// Aborting is back to the caller's setting however the bar is left,
// including by an exception out of an action.
class AbortGuard {
 public:
  // Switching aborting off returns the earlier setting, which is kept for the destructor and for
  // the time an action runs.
  explicit AbortGuard(Console& console) : console_(console), before_(console.SetAbortEnabled(false)) {}
  ~AbortGuard() { console_.SetAbortEnabled(before_); }
  bool before() const { return before_; }

 private:
  Console& console_;
  bool before_;
};

}  // namespace

void RunMenuBar(Console& console, const std::vector<std::string>& titles, const MenuTable& table,
                const MenuColours& colours, int bar_row, bool shadow) {
  const MenuLayout layout = LayOutMenuBar(titles, table, bar_row);
  const int menus = static_cast<int>(titles.size());
  // Without titles the call ends before it draws anything, and the modulo steps below never divide
  // by zero.
  if (menus == 0) return;

  toolkit::SetColours(console, colours[2]);
  toolkit::ClearArea(console, bar_row, 0, bar_row, facilities::kLastCol);
  for (int i = 0; i < menus; ++i) {
    toolkit::WriteAt(console, bar_row, layout.menus[static_cast<size_t>(i)].title_col,
                     titles[static_cast<size_t>(i)]);
  }

  AbortGuard abort(console);
  // The screen is saved after the bar is drawn with no title highlighted, so restoring it removes
  // both the open box and the highlight of the previous menu.
  const toolkit::SavedArea saved =
      toolkit::SaveArea(console, 0, 0, facilities::kLastRow, facilities::kLastCol);
  // Items count from 1, as the pick list returns them, so each menu first opens on its first item.
  std::vector<int> remembered(static_cast<size_t>(menus), 1);
  const std::string list_colours = colours[1] + "," + colours[3] + ",,," + colours[4];
  static const MenuItems kNoItems;
  // Texts and enabled flags are copied once, so a flag changed by an action shows only when the
  // bar is run again.
  std::vector<PickItems> lists;
  for (int i = 0; i < menus; ++i) {
    lists.push_back(
        ForPickList(static_cast<size_t>(i) < table.size() ? table[static_cast<size_t>(i)] : kNoItems));
  }

  int current = 0;
  bool running = true;
  while (running) {
    const auto& menu = layout.menus[static_cast<size_t>(current)];
    const MenuItems& items =
        static_cast<size_t>(current) < table.size() ? table[static_cast<size_t>(current)] : kNoItems;
    const PickItems& list = lists[static_cast<size_t>(current)];

    // This also wipes whatever an action left on the screen.
    toolkit::RestoreArea(console, saved);
    toolkit::SetColours(console, colours[3]);
    toolkit::WriteAt(console, bar_row, menu.title_col, titles[static_cast<size_t>(current)]);
    if (shadow) DrawShadow(console, menu.box_top, menu.box_left, menu.box_bottom, menu.box_right);
    toolkit::SetColours(console, colours[0]);
    toolkit::DrawFrame(console, menu.box_top, menu.box_left, menu.box_bottom, menu.box_right,
                       std::string(toolkit::kDoubleFrame) + " ");
    toolkit::SetColours(console, list_colours);

    int item = toolkit::RunPickList(
        console, menu.list_top, menu.list_left, menu.list_bottom, menu.list_right, list.texts, list.enabled,
        [&](PickMode mode) { return MenuKeyReaction(console, menu.first_letters, list.enabled, mode); },
        remembered[static_cast<size_t>(current)]);

    // The result of the pick list tells only the item, so the key that ended it decides what
    // happens next.
    int key = console.LastKey();
    switch (key) {
      case keys::kRight:
      case keys::kTab:
        current = (current + 1) % menus;
        break;
      case keys::kLeft:
      case keys::kShiftTab:
        // Adding the number of menus first keeps the value from going negative: of four menus, the
        // first goes to (0 + 3) % 4, the last.
        current = (current + menus - 1) % menus;
        break;
      case keys::kEsc:
        running = ConfirmExit(console, colours[0], colours[1]) == BarAnswer::kGoOn;
        break;
      case keys::kHome:
        current = 0;
        break;
      case keys::kEnd:
        current = menus - 1;
        break;
      case keys::kEnter: {
        if (item < 1) break;
        // The choice is stored before the action runs, so the menu reopens on the same item
        // afterwards.
        remembered[static_cast<size_t>(current)] = item;
        size_t slot = static_cast<size_t>(item - 1);
        if (slot < items.size() && items[slot].action) {
          const MenuAction& action = items[slot].action;
          // The action runs under the caller's abort setting, and the bar switches aborting off
          // again once it returns. If the action throws instead, the guard restores the setting.
          console.SetAbortEnabled(abort.before());
          running = action() == BarAnswer::kGoOn;
          console.SetAbortEnabled(false);
        }
        break;
      }
      default:
        for (int i = 0; i < menus; ++i) {
          // Titles without a shortcut hold 0, so a key of 0 must not be compared or it would
          // select the first of them.
          if (key != 0 && layout.menus[static_cast<size_t>(i)].title_key == key) {
            current = i;
            break;
          }
        }
        break;
    }
  }
  console.SetAbortEnabled(abort.before());
  // The saved screen includes the bar, so the plain titles remain visible and only the open menu
  // disappears.
  toolkit::RestoreArea(console, saved);
}

}  // namespace ui
