/*
 * Lays out entries on a console and edits them one after another through picture templates.
 * AddField fixes an entry's picture and colours and draws its value; RunForm then takes the
 * entries over and makes a new EntryEditor for each round of editing. The editor works on its own
 * text, and RunForm writes the parsed result to the caller's Value, then calls the store hook,
 * then the check, so a check sees the stored value. The insert, confirm and bell settings belong
 * to the Console, so they carry over from one entry to the next.
 */
#include "toolkit/form.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "facilities/keys.h"
#include "toolkit/draw.h"
#include "toolkit/picture.h"

namespace toolkit {

using facilities::kLastCol;
using facilities::Value;
namespace {

namespace k = facilities::keys;

bool IsNumber(const Value& value) { return std::holds_alternative<double>(value); }
bool IsLogical(const Value& value) { return std::holds_alternative<bool>(value); }

std::string DefaultPicture(const Value& value) {
  if (IsNumber(value)) return "9999999999";
  if (IsLogical(value)) return "Y";
  // Text edited as it stands; an empty text still gets one position.
  size_t width = std::get<std::string>(value).size();
  return std::string(width == 0 ? 1 : width, 'X');
}

// `highlight`: the entry is being edited.
void Show(Console& console, const FormEntry& entry, const std::string& text, uint8_t attr,
          bool highlight = false) {
  // The text is written in the standard colour, so `attr` takes its place for this one call.
  uint8_t saved = console.colours().standard;
  console.colours().standard = attr;
  WriteAt(console, entry.row, entry.col, text);
  console.colours().standard = saved;
  if (!highlight) return;
  for (size_t i = 0; i < text.size(); ++i) {
    const int col = entry.col + static_cast<int>(i);
    // An entry may lie partly or wholly off the screen; only cells on it are marked.
    if (facilities::ScreenBuffer::Contains(entry.row, col))
      console.screen().at(entry.row, col).highlight = true;
  }
}

// How the cursor leaves an entry: kEnter moves on and ends the form on the
// last entry; kNext moves on but stays on the last.
enum class Exit { kEnter, kNext, kPrevious, kEnd, kEscape };

// One visit of the cursor to one entry: the text being typed and where.
class EntryEditor {
 public:
  EntryEditor(Console& console, const FormEntry& entry)
      : console_(console),
        entry_(entry),
        tmpl_(entry.picture),
        numeric_(IsNumber(*entry.value)),
        logical_(IsLogical(*entry.value)),
        buffer_(picture::Format(*entry.value, tmpl_)),
        fresh_(numeric_) {
    pos_ = First();
  }

  // Edits until a key leaves the entry; `changed` says whether the text was
  // touched.
  Exit Edit(bool& changed) {
    FormSettings& settings = console_.form_settings();
    for (;;) {
      Show(console_, entry_, buffer_, entry_.enhanced, true);
      // Added in 64 bits, since a column near the top of int's range would overflow; the cursor is
      // then held within the screen's columns.
      int64_t cursor_col = static_cast<int64_t>(entry_.col) + static_cast<int64_t>(pos_);
      console_.screen().SetCursor(entry_.row, static_cast<int>(std::clamp<int64_t>(cursor_col, 0, kLastCol)));
      int key = console_.WaitKey();
      switch (key) {
        case k::kEnter:
          return Exit::kEnter;
        case k::kDown:
        case k::kTab:
          return Exit::kNext;
        case k::kUp:
        case k::kShiftTab:
          return Exit::kPrevious;
        case k::kPgUp:
        case k::kPgDn:
        case k::kCtrlEnd:
          return Exit::kEnd;
        case k::kEsc:
          return Exit::kEscape;
        case k::kLeft:
          Moved(Previous(pos_));
          break;
        case k::kRight:
          Moved(Next(pos_));
          break;
        case k::kHome:
          Moved(First());
          break;
        case k::kEnd:
          Moved(AfterLastCharacter());
          break;
        case k::kIns:
          settings.insert = !settings.insert;
          break;
        case k::kBackspace:
          // Editing keys end the fresh state, so the next digit changes the number instead of
          // replacing it.
          fresh_ = false;
          if (pos_ != First() && Editable(pos_)) {
            pos_ = Previous(pos_);
            DeleteAt(pos_);
            changed = true;
          }
          break;
        case k::kDel:
          fresh_ = false;
          DeleteAt(pos_);
          changed = true;
          break;
        case k::kCtrlY:
          fresh_ = false;
          for (size_t i = 0; i < buffer_.size(); ++i)
            if (Editable(i)) buffer_[i] = ' ';
          pos_ = First();
          changed = true;
          break;
        default:
          if (key >= 32 && key <= 255 && Type(static_cast<char>(key), changed)) {
            // The last position was filled.
            if (settings.bell && settings.ring) settings.ring();
            // With confirm off, a filled entry acts as if Enter was pressed, which ends the form
            // on the last entry. With it on, the cursor stays and the next character overwrites
            // the last position.
            if (!settings.confirm) return Exit::kEnter;
          }
          break;
      }
    }
  }

  // The value the text stands for.
  Value Parsed() const {
    if (numeric_) return picture::ParseNumber(buffer_);
    // Only the first character counts, and a blank left by Ctrl+Y reads as false.
    if (logical_) return buffer_[0] == 'Y' || buffer_[0] == 'T';
    return buffer_;
  }

 private:
  // A logical has one position, whatever its template says.
  bool Editable(size_t i) const {
    if (logical_) return i == 0;
    return i < tmpl_.size() && picture::IsEditable(tmpl_[i]);
  }
  // Gives 0 when nothing is editable; Type and DeleteAt test the position again, so a picture of
  // literals only stays untouched.
  size_t First() const {
    for (size_t i = 0; i < tmpl_.size(); ++i)
      if (Editable(i)) return i;
    return 0;
  }
  size_t Last() const {
    for (size_t i = tmpl_.size(); i-- > 0;)
      if (Editable(i)) return i;
    return 0;
  }
  // Returns `from` when no editable position follows. DeleteAt and Type rely on that to recognise
  // the last one.
  size_t Next(size_t from) const {
    for (size_t i = from + 1; i < tmpl_.size(); ++i)
      if (Editable(i)) return i;
    return from;
  }
  size_t Previous(size_t from) const {
    for (size_t i = from; i-- > 0;)
      if (Editable(i)) return i;
    return from;
  }
  size_t AfterLastCharacter() const {
    for (size_t i = buffer_.size(); i-- > 0;)
      if (Editable(i) && buffer_[i] != ' ') return Next(i);
    return First();
  }
  void Moved(size_t to) {
    pos_ = to;
    fresh_ = false;
  }

  // Closes the gap at `at`: the editable characters after it move one
  // editable position left and a blank comes in at the end.
  void DeleteAt(size_t at) {
    if (!Editable(at)) return;
    size_t i = at;
    // Literals are stepped over: deleting at index 1 of "12/15/93" under "99/99/99" gives "11/59/3
    // ".
    for (size_t next = Next(i); next != i; i = next, next = Next(i)) buffer_[i] = buffer_[next];
    buffer_[i] = ' ';
  }
  // Works from the last position back to `at`, so each character is copied before it is
  // overwritten; the last one is lost. `at` must be editable, or the loop would never reach it.
  // The character at `at` stays until Type overwrites it.
  void OpenAt(size_t at) {
    size_t last = Last();
    for (size_t i = last; i != at; i = Previous(i)) buffer_[i] = buffer_[Previous(i)];
  }

  // Types one character; true when it filled the last position.
  bool Type(char typed, bool& changed) {
    if (!Editable(pos_)) return false;
    if (numeric_ && typed == '.') {
      // A point that only moves the cursor (or that the picture has no
      // place for) is not a change.
      const std::string before = buffer_;
      PointTyped();
      if (buffer_ != before) changed = true;
      return false;
    }
    std::optional<char> stored;
    if (logical_) {
      char up = static_cast<char>(std::toupper(static_cast<unsigned char>(typed)));
      // T and F are taken only when the template does not start with Y.
      if (up == 'Y' || up == 'N' || (tmpl_[0] != 'Y' && (up == 'T' || up == 'F'))) stored = up;
    } else {
      stored = picture::Accept(tmpl_[pos_], typed, numeric_);
    }
    // A refused character leaves the text, the cursor and the fresh state alone, so a stray letter
    // does not wipe a number.
    if (!stored) return false;
    if (fresh_) {
      // The first character typed into a number starts it afresh.
      for (size_t i = 0; i < buffer_.size(); ++i)
        if (Editable(i)) buffer_[i] = ' ';
      pos_ = First();
      fresh_ = false;
    }
    if (console_.form_settings().insert) OpenAt(pos_);
    buffer_[pos_] = *stored;
    changed = true;
    size_t next = Next(pos_);
    if (next == pos_) return true;
    pos_ = next;
    return false;
  }

  // A number's decimal point: the whole part typed so far moves right up
  // to the point and the cursor goes to the first decimal.
  void PointTyped() {
    // Under "99.99", typing 3 leaves "3 .  "; the point makes it " 3.  " with the cursor on index
    // 3, and 45 then completes " 3.45".
    std::optional<size_t> point = picture::DecimalPoint(tmpl_);
    if (!point) return;
    // A point typed first also replaces the old number: .5 typed over 9.00 gives 0.5.
    if (fresh_) {
      for (size_t i = 0; i < buffer_.size(); ++i)
        if (Editable(i)) buffer_[i] = ' ';
      fresh_ = false;
    }
    std::string digits;
    for (size_t i = 0; i < *point; ++i)
      if (Editable(i) && buffer_[i] != ' ') digits.push_back(buffer_[i]);
    size_t next = digits.size();
    for (size_t i = *point; i-- > 0;) {
      if (Editable(i)) buffer_[i] = next > 0 ? digits[--next] : ' ';
    }
    // With no editable position after the point, Next returns the point itself and the cursor
    // stays where it was.
    size_t after = Next(*point);
    if (after > *point) pos_ = after;
  }

  Console& console_;
  const FormEntry& entry_;
  // Members are initialised in the order declared here: `buffer_` is formatted through `tmpl_`,
  // and `fresh_` copies `numeric_`, so both must stay below what they read.
  const std::string tmpl_;
  const bool numeric_;
  const bool logical_;
  std::string buffer_;
  size_t pos_ = 0;
  // True while a number has been neither edited nor moved in; the next accepted digit then clears
  // the old text.
  bool fresh_;
};

}  // namespace

void AddField(Console& console, GetList& getlist, int row, int col, Value& variable, std::string_view picture,
              FieldCheck check, FieldStore store) {
  FormEntry entry;
  entry.row = row;
  entry.col = col;
  // Only the address is kept; RunForm reads and writes the caller's variable through it.
  entry.value = &variable;
  entry.picture = picture.empty() ? DefaultPicture(variable) : std::string(picture);
  entry.check = std::move(check);
  entry.store = std::move(store);
  entry.unselected = console.colours().unselected;
  entry.enhanced = console.colours().enhanced;
  Show(console, entry, picture::Format(variable, entry.picture), entry.unselected);
  getlist.entries.push_back(std::move(entry));
}

bool RunForm(Console& console, GetList& getlist) {
  // The run works on its own vector, so a hook that adds to the GetList cannot move the entry
  // being edited.
  std::vector<FormEntry> entries = std::move(getlist.entries);
  getlist.entries.clear();
  bool any_changed = false;
  bool cursor_was_visible = console.screen().cursor_visible();
  console.screen().SetCursorVisible(true);
  size_t current = 0;
  while (current < entries.size()) {
    FormEntry& entry = entries[current];
    // Taken anew at each visit, so Esc leaves values stored on earlier visits alone.
    const Value original = *entry.value;
    // Kept outside the inner loop: after a failed check, Enter alone stores and checks the refused
    // value again instead of passing as unchanged.
    bool changed = false;
    bool stored = false;
    Exit exit;
    for (;;) {
      // After a failed check the new editor starts from the stored value with a number fresh
      // again, so 7 typed after a refused 60 gives 7, not 70.
      EntryEditor editor(console, entry);
      exit = editor.Edit(changed);
      if (exit == Exit::kEscape) break;
      if (changed) {
        *entry.value = editor.Parsed();
        if (entry.store) entry.store(*entry.value);
        stored = true;
      }
      entry.changed = changed;
      if (!entry.check || entry.check(console, entry)) break;
    }
    if (exit == Exit::kEscape) {
      // Set only when an earlier round stored a value that its check refused. The hook then sees
      // the original too: 99 refused, then Esc, calls it with 99 and 0.
      if (stored) {
        *entry.value = original;
        if (entry.store) entry.store(original);
      }
    } else if (changed) {
      any_changed = true;
    }
    // Drawn from the value, not from the typed text, so it appears as the picture formats it.
    Show(console, entry, picture::Format(*entry.value, entry.picture), entry.unselected);
    if (exit == Exit::kEscape || exit == Exit::kEnd) break;
    // Next on the last entry and Previous on the first leave `current` as it is, and the same
    // entry is visited again.
    if (exit == Exit::kEnter || exit == Exit::kNext) {
      if (current + 1 < entries.size()) {
        ++current;
      } else if (exit == Exit::kEnter) {
        break;
      }
    } else if (current > 0) {
      --current;
    }
  }
  console.screen().SetCursorVisible(cursor_was_visible);
  return any_changed;
}

void DropForm(GetList& getlist) { getlist.entries.clear(); }

FieldCheck RangeCheck(double lo, double hi) {
  return [lo, hi](Console& console, const FormEntry& entry) {
    // Lets the user pass an untouched 0 even when the range is 1 to 50.
    if (!entry.changed) return true;
    const double* number = std::get_if<double>(entry.value);
    if (!number || (*number >= lo && *number <= hi)) return true;
    std::string message = "Range: " + picture::FormatNumber(lo, {}) + " - " + picture::FormatNumber(hi, {});
    SavedArea under = SaveArea(console, 0, 60, 0, kLastCol);
    // The cursor is put back after the message is written, so it stays in the entry during the
    // wait.
    int cursor_row = console.screen().cursor_row(), cursor_col = console.screen().cursor_col();
    WriteAt(console, 0, 60, message);
    console.screen().SetCursor(cursor_row, cursor_col);
    // If a key is already waiting, the message is erased without a pause. Either way the key stays
    // queued for the editor that RunForm makes next.
    if (!console.KeyWaiting()) {
      // Wait for the key, then leave it waiting for the entry.
      console.PutBackKey(console.WaitKey());
    }
    RestoreArea(console, under);
    return false;
  };
}

}  // namespace toolkit
