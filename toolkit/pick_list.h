// RunPickList: a vertical list of items in a rectangle from which the user
// picks one. With a key handler, the handler decides what most keys do (the
// protocol of the menu bar): the list tells it why it asks (PickMode) and
// does what it answers (PickAnswer).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/console.h"

namespace toolkit {

// Why the list asks its handler.
enum class PickMode {
  kIdle,          // the list moved and no key is waiting
  kNothingAbove,  // Up or PgUp with no selectable item above
  kNothingBelow,  // Down or PgDn with no selectable item below
  kOtherKey,      // a key the list does not move on (Console::LastKey())
};

// What the handler tells the list to do.
enum class PickAnswer {
  kEnd,           // end, returning the highlighted item
  kGoOn,          // wait for the next key
  kMoveToLetter,  // move to the next selectable item starting with the last
                  // key's character, then go on
};

using PickHandler = std::function<PickAnswer(PickMode mode)>;

// Returns the chosen item's number (1-based), or 0 when the user left the
// list with Esc, Left or Right (told apart by Console::LastKey()). Items end
// at the first empty one. `selectable` may be empty (all selectable).
int RunPickList(Console& console, int top, int left, int bottom, int right,
                const std::vector<std::string>& items, const std::vector<bool>& selectable = {},
                const PickHandler& handler = nullptr, int first = 1);

// Rows handed to the list one at a time, when it shows them or looks at
// them, so that a list of any length opens and scrolls without building
// every row first.
class PickRows {
 public:
  virtual ~PickRows() = default;
  // The number of rows; fixed while the list runs.
  virtual int Count() = 0;
  // Row i (0-based, below Count()). The reference stays valid until the
  // next call.
  virtual const std::string& Row(int i) = 0;
  // The first row after row `after` (going round past the end, and
  // reaching `after` itself last) whose first character, upper-cased, is
  // `wanted`; -1 when no row has it. This default asks for every row in
  // turn; a source that can answer faster overrides it.
  virtual int NextStartingWith(int after, uint8_t wanted);
};

// The running list as a caller's key hook sees it.
class PickControl {
 public:
  virtual ~PickControl() = default;
  // The highlighted row (0-based).
  virtual int Highlight() const = 0;
  // Highlights row i, scrolling to it and drawing the list again.
  virtual void MoveTo(int i) = 0;
};

// Called with each key the plain list has no use of its own for (neither
// one of its keys nor a character, 32 to 255), which it otherwise ignores.
using PickKeyHook = std::function<void(int key, PickControl& list)>;

// The plain RunPickList over rows asked for on demand: every row can be
// chosen and there is no key handler; `other_key` (when given) is told of
// the keys the list ignores.
int RunPickList(Console& console, int top, int left, int bottom, int right, PickRows& rows, int first = 1,
                const PickKeyHook& other_key = nullptr);

// The upper-cased first character of a row as the letter search sees it
// (0 for an empty row).
uint8_t PickLetter(std::string_view row);

}  // namespace toolkit
