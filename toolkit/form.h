// Forms: entries laid out on the screen (AddField into a GetList) and then
// edited one after another (RunForm), each through its picture.
//
// An entry edits a Value owned by the caller: text, a number or a logical.
// Leaving an entry other than by Esc stores a changed value in it (and hands
// it to the entry's store hook, for entries bound to a record's field), then
// runs the entry's check; a failed check keeps the cursor in the entry. Esc
// puts back the value the entry had when the cursor came to it and ends the
// form. RunForm empties the GetList when it ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/value.h"
#include "toolkit/console.h"

namespace toolkit {

using facilities::Value;

struct FormEntry;
// A check run as the cursor leaves an entry; false keeps it there.
using FieldCheck = std::function<bool(Console& console, const FormEntry& entry)>;
// Called with the new value whenever a changed value is stored.
using FieldStore = std::function<void(const Value& value)>;

struct FormEntry {
  int row = 0;
  int col = 0;
  Value* value = nullptr;
  std::string picture;  // never empty: a default is chosen from the value
  FieldCheck check;
  FieldStore store;
  uint8_t unselected = 0x70;  // shown in this colour when not being edited
  uint8_t enhanced = 0x70;    // and in this one while edited
  bool changed = false;       // during a check: the user changed the value
};

struct GetList {
  std::vector<FormEntry> entries;
};

// Appends an entry for `variable` at (row, col) and shows it in the
// unselected colour. `variable` must outlive the form run. Without a
// picture, text is edited as is (all X), a number through "9999999999"
// and a logical through "Y".
void AddField(Console& console, GetList& getlist, int row, int col, Value& variable,
              std::string_view picture = {}, FieldCheck check = nullptr, FieldStore store = nullptr);
// Edits the entries in order until the form ends; returns true when any
// value was changed. The GetList is empty afterwards.
bool RunForm(Console& console, GetList& getlist);
// Discards the entries without editing them.
void DropForm(GetList& getlist);
// A check that passes an unchanged value and a number in lo..hi; otherwise
// it shows "Range: lo - hi" at row 0, column 60 until the next key (which
// stays waiting), erases it and fails. Values that are not numbers pass.
FieldCheck RangeCheck(double lo, double hi);

}  // namespace toolkit
