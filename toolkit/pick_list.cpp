#include "toolkit/pick_list.h"

#include <algorithm>
#include <cctype>

#include "facilities/keys.h"

namespace toolkit {

using facilities::ColourSet;
using facilities::ScreenBuffer;
namespace {

uint8_t UpperByte(int code) {
  return static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(code & 0xFF)));
}

// The items of a vector: they end at the first empty one.
class VectorRows final : public PickRows {
 public:
  explicit VectorRows(const std::vector<std::string>& items) : items_(items) {
    count_ = static_cast<int>(
        std::find_if(items.begin(), items.end(), [](const std::string& item) { return item.empty(); }) -
        items.begin());
  }
  int Count() override { return count_; }
  const std::string& Row(int i) override { return items_[static_cast<size_t>(i)]; }

 private:
  const std::vector<std::string>& items_;
  int count_ = 0;
};

// The running list: its rows, which of them can be chosen (all, when no
// flags were given), the highlight (an index, -1 when nothing is
// selectable) and the first item shown on the window's top row.
class ListState {
 public:
  ListState(Console& console, int top, int left, int bottom, int right, PickRows& rows,
            const std::vector<bool>& selectable)
      : console_(console), top_(top), left_(left), right_(right), rows_(rows), count_(rows.Count()) {
    count_ = std::max(count_, 0);
    if (!selectable.empty()) {
      for (int i = 0; i < count_; ++i) {
        selectable_.push_back(static_cast<size_t>(i) >= selectable.size() ||
                              selectable[static_cast<size_t>(i)]);
      }
    }
    int window_rows = std::max(bottom - top + 1, 1);
    page_ = window_rows;
    shown_rows_ = std::min(window_rows, count());
  }

  int count() const { return count_; }
  int highlight() const { return highlight_; }
  bool selectable(int i) const {
    return i >= 0 && i < count() && (selectable_.empty() || selectable_[static_cast<size_t>(i)]);
  }

  // The first selectable item at or after `from` going by `step`; -1 if none.
  int Find(int from, int step) const {
    for (int i = from; i >= 0 && i < count(); i += step) {
      if (selectable(i)) return i;
    }
    return -1;
  }
  // The selectable item at `target` or the first one from there by `step`;
  // failing that, the first the other way; -1 if none.
  int Nearest(int target, int step) const {
    target = std::clamp(target, 0, count() - 1);
    int found = Find(target, step);
    return found >= 0 ? found : Find(target, -step);
  }

  void Start(int first) {
    if (count() == 0) return;
    highlight_ = Nearest(first - 1, 1);
    Show();
  }

  void MoveTo(int i) {
    if (i < 0 || i == highlight_) return;
    highlight_ = i;
    Show();
  }

  // Moves one selectable item by `step`; false when there is none that way.
  bool Step(int step) {
    int found = highlight_ < 0 ? -1 : Find(highlight_ + step, step);
    if (found < 0) return false;
    MoveTo(found);
    return true;
  }

  // Moves a page by `step` (-1 or 1); false when no selectable item lies
  // that way.
  bool Page(int step) {
    if (highlight_ < 0 || Find(highlight_ + step, step) < 0) return false;
    int target = std::clamp(highlight_ + step * page_, 0, count() - 1);
    // Land on the target, or on the nearest selectable item between it and
    // the highlight.
    int found = Find(target, -step);
    if (found < 0 || (step > 0 ? found <= highlight_ : found >= highlight_)) {
      found = Find(target, step);
    }
    MoveTo(found);
    return true;
  }

  void WindowTop() { MoveTo(Nearest(first_shown_, 1)); }
  void WindowBottom() { MoveTo(Nearest(first_shown_ + shown_rows_ - 1, -1)); }
  void First() { MoveTo(Find(0, 1)); }
  void Last() { MoveTo(Find(count() - 1, -1)); }

  // The next selectable item after the highlight (wrapping) whose first
  // character, upper-cased, is that of `code`.
  void Letter(int code) {
    if (count() == 0) return;
    uint8_t wanted = UpperByte(code);
    int start = highlight_ < 0 ? count() - 1 : highlight_;
    if (selectable_.empty()) {
      MoveTo(rows_.NextStartingWith(start, wanted));
      return;
    }
    for (int n = 1; n <= count(); ++n) {
      int i = (start + n) % count();
      if (selectable(i) && PickLetter(rows_.Row(i)) == wanted) {
        MoveTo(i);
        return;
      }
    }
  }

 private:
  // Scrolls so that the highlight is on the window, then draws every shown
  // row: items padded or cut to the width.
  void Show() {
    if (highlight_ >= 0) {
      if (highlight_ < first_shown_) first_shown_ = highlight_;
      if (highlight_ >= first_shown_ + shown_rows_) first_shown_ = highlight_ - shown_rows_ + 1;
    }
    const ColourSet& colours = console_.colours();
    ScreenBuffer& screen = console_.screen();
    for (int row = 0; row < shown_rows_; ++row) {
      int i = first_shown_ + row;
      uint8_t attr = i == highlight_ ? colours.enhanced
                     : selectable(i) ? colours.standard
                                     : colours.unselected;
      const std::string& text = rows_.Row(i);
      for (int col = left_; col <= right_; ++col) {
        size_t at = static_cast<size_t>(col - left_);
        uint8_t ch = at < text.size() ? static_cast<uint8_t>(text[at]) : ' ';
        screen.Put(top_ + row, col, ch, attr, i == highlight_);
      }
    }
  }

  Console& console_;
  int top_, left_, right_;
  PickRows& rows_;
  int count_;
  std::vector<bool> selectable_;
  int page_ = 1;
  int shown_rows_ = 0;
  int first_shown_ = 0;
  int highlight_ = -1;
};

int Chosen(const ListState& list) { return list.highlight() + 1; }

class ListControl final : public PickControl {
 public:
  explicit ListControl(ListState& list) : list_(list) {}
  int Highlight() const override { return list_.highlight(); }
  void MoveTo(int i) override {
    if (i >= 0 && i < list_.count()) list_.MoveTo(i);
  }

 private:
  ListState& list_;
};

// The list driven by a key handler: the list moves itself only on the keys
// below and asks the handler about everything else.
int RunWithHandler(Console& console, ListState& list, const PickHandler& handler) {
  for (;;) {
    int key = console.WaitKey();
    PickMode mode = PickMode::kIdle;
    switch (key) {
      case facilities::keys::kUp:
        if (!list.Step(-1)) mode = PickMode::kNothingAbove;
        break;
      case facilities::keys::kDown:
        if (!list.Step(1)) mode = PickMode::kNothingBelow;
        break;
      case facilities::keys::kPgUp:
        if (!list.Page(-1)) mode = PickMode::kNothingAbove;
        break;
      case facilities::keys::kPgDn:
        if (!list.Page(1)) mode = PickMode::kNothingBelow;
        break;
      case facilities::keys::kCtrlHome:
        list.WindowTop();
        break;
      case facilities::keys::kCtrlEnd:
        list.WindowBottom();
        break;
      case facilities::keys::kCtrlPgUp:
        list.First();
        break;
      case facilities::keys::kCtrlPgDn:
        list.Last();
        break;
      default:
        mode = PickMode::kOtherKey;
        break;
    }
    if (mode == PickMode::kIdle) {
      if (console.KeyWaiting()) continue;
      // Idle: the handler may still end the list.
    }
    switch (handler(mode)) {
      case PickAnswer::kEnd:
        return Chosen(list);
      case PickAnswer::kMoveToLetter:
        list.Letter(console.LastKey());
        break;
      case PickAnswer::kGoOn:
        break;
    }
  }
}

int RunPlain(Console& console, ListState& list, const PickKeyHook& other_key) {
  ListControl control(list);
  for (;;) {
    int key = console.WaitKey();
    switch (key) {
      case facilities::keys::kUp:
        list.Step(-1);
        break;
      case facilities::keys::kDown:
        list.Step(1);
        break;
      case facilities::keys::kPgUp:
        list.Page(-1);
        break;
      case facilities::keys::kPgDn:
        list.Page(1);
        break;
      case facilities::keys::kHome:
      case facilities::keys::kCtrlPgUp:
        list.First();
        break;
      case facilities::keys::kEnd:
      case facilities::keys::kCtrlPgDn:
        list.Last();
        break;
      case facilities::keys::kEnter:
        return Chosen(list);
      case facilities::keys::kEsc:
      case facilities::keys::kLeft:
      case facilities::keys::kRight:
        return 0;
      default:
        if (key >= 32 && key <= 255) {
          list.Letter(key);
        } else if (other_key && list.count() > 0) {
          other_key(key, control);
        }
        break;
    }
  }
}

int Run(Console& console, int top, int left, int bottom, int right, PickRows& rows,
        const std::vector<bool>& selectable, const PickHandler& handler, int first,
        const PickKeyHook& other_key = nullptr) {
  ScreenBuffer& screen = console.screen();
  bool cursor_was_visible = screen.cursor_visible();
  screen.SetCursorVisible(false);
  ListState list(console, top, left, bottom, right, rows, selectable);
  list.Start(first);
  int chosen = 0;
  try {
    chosen = handler ? RunWithHandler(console, list, handler) : RunPlain(console, list, other_key);
  } catch (...) {
    screen.SetCursorVisible(cursor_was_visible);
    throw;
  }
  screen.SetCursorVisible(cursor_was_visible);
  return chosen;
}

}  // namespace

uint8_t PickLetter(std::string_view row) {
  return row.empty() ? 0 : UpperByte(static_cast<unsigned char>(row[0]));
}

int PickRows::NextStartingWith(int after, uint8_t wanted) {
  int count = Count();
  if (count <= 0) return -1;
  for (int n = 1; n <= count; ++n) {
    int i = static_cast<int>((static_cast<long>(after) + n) % count);
    if (i < 0) i += count;
    if (PickLetter(Row(i)) == wanted) return i;
  }
  return -1;
}

int RunPickList(Console& console, int top, int left, int bottom, int right,
                const std::vector<std::string>& items, const std::vector<bool>& selectable,
                const PickHandler& handler, int first) {
  VectorRows rows(items);
  return Run(console, top, left, bottom, right, rows, selectable, handler, first);
}

int RunPickList(Console& console, int top, int left, int bottom, int right, PickRows& rows, int first,
                const PickKeyHook& other_key) {
  return Run(console, top, left, bottom, right, rows, {}, nullptr, first, other_key);
}

}  // namespace toolkit
