// Forms: typing through pictures, moving between entries, the ways a form
// ends, confirm off, checks and the range message.
#include "toolkit/form.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "facilities/keys.h"
#include "facilities/terminal_testing.h"
#include "toolkit/draw.h"

namespace toolkit {

using facilities::ScreenBuffer;
using facilities::Value;
namespace {

namespace k = facilities::keys;
using facilities::testing::ScriptedTerminal;

constexpr uint8_t kUnselected = 0x1E, kEnhanced = 0x70;

std::vector<int> Typed(std::string_view text) { return std::vector<int>(text.begin(), text.end()); }
std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FormTest : public ::testing::Test {
 protected:
  FormTest() { Reset(); }
  // A fresh screen and keyboard, for the next case of a table.
  void Reset() {
    terminal_ = ScriptedTerminal();
    console_holder_.emplace(terminal_);
    console_.colours().enhanced = kEnhanced;
    console_.colours().unselected = kUnselected;
    getlist_ = GetList{};
  }

  // Runs a form of one entry on `value` with `keys`; returns the value.
  Value EditOne(Value value, std::string_view picture, std::vector<int> keys) {
    Script(keys);
    AddField(console_, getlist_, 5, 10, value, picture);
    RunForm(console_, getlist_);
    return value;
  }
  std::string Row(int row, int from, int to) { return console_.screen().RowText(row, from, to); }

  void Script(const std::vector<int>& keys) { terminal_.Type(keys); }

  ScriptedTerminal terminal_;
  std::optional<Console> console_holder_{std::in_place, terminal_};  // rebuilt in place by Reset
  Console& console_ = *console_holder_;
  GetList getlist_;
};

TEST_F(FormTest, TypingThroughPictures) {
  struct Case {
    const char* what;
    Value start;
    const char* picture;
    std::vector<int> keys;
    Value result;
  };
  const std::string blank8(8, ' ');
  const Case cases[] = {
      {"3.45 in 99.99", 0.0, "99.99", Typed("3.45"), 3.45},
      {"12 in 99", 0.0, "99", Typed("12"), 12.0},
      {"a catalog number then Enter", 41.0, "9999999999", Then(Typed("1234567"), {k::kEnter}), 1234567.0},
      {"the first digit starts a number afresh", 99.0, "99", Then(Typed("5"), {k::kEnter}), 5.0},
      {"moving first keeps a number's digits", 12.0, "99", {k::kRight, '7'}, 17.0},
      {"digits without the point run on past it", 0.0, "99.99", Then(Typed("345"), {k::kEnter}), 34.5},
      {"a point alone gives the decimals", 9.0, "99.99", Then(Typed(".5"), {k::kEnter}), 0.5},
      {"letters are refused in a number", 0.0, "99", Typed("x1y2"), 12.0},
      {"a date skips its literals", blank8, "99/99/99", Typed("121593"), std::string("12/15/93")},
      {"a date refuses letters", blank8, "99/99/99", Then(Typed("1a2"), {k::kEnter}),
       std::string("12/  /  ")},
      {"! upper-cases, X keeps case", std::string(4, ' '), "!XXXX", Then(Typed("ab"), {k::kEnter}),
       std::string("Ab   ")},
      {"A takes letters only, as typed", std::string(3, ' '), "!AAA", Then(Typed("d1dd"), {k::kEnter}),
       std::string("Ddd ")},
      {"Y takes only Y or N in text", std::string(" "), "Y", Typed("xn"), std::string("N")},
      {"Y on a logical", false, "Y", Typed("qy"), true},
      {"Y on a logical, N", true, "Y", Typed("n"), false},
      {"T or F on a logical under another template", false, "L", Typed("t"), true},
      {"an entry of literals only takes no typing", std::string("ab"), "(-)", Then(Typed("xy"), {k::kEnter}),
       std::string("ab")},
      {"Enter alone changes nothing", std::string(8, ' '), "99/99/99", {k::kEnter}, std::string(8, ' ')},
      {"a value with no picture is edited as it stands", std::string("abc"), "", Typed("xyz"),
       std::string("xyz")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    EXPECT_EQ(EditOne(c.start, c.picture, c.keys), c.result);
    EXPECT_EQ(terminal_.keys_left(), 0u);
  }
}

TEST_F(FormTest, EditingKeys) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* result;
  };
  const Case cases[] = {
      {"Left then overwrite", {k::kEnd, k::kLeft, k::kLeft, 'Z', k::kEnter}, "abcZe "},
      {"Home then overwrite", {k::kEnd, k::kHome, 'Z', k::kEnter}, "Zbcde "},
      {"End goes after the last character", {k::kEnd, 'Z', k::kEnter}, "abcdeZ"},
      {"Backspace deletes to the left", {k::kEnd, k::kBackspace, k::kBackspace, k::kEnter}, "abc   "},
      {"Backspace at the start does nothing", {k::kBackspace, k::kEnter}, "abcde "},
      {"Delete closes the gap", {k::kRight, k::kDel, k::kEnter}, "acde  "},
      {"Insert pushes the rest right", {k::kIns, k::kRight, 'Z', k::kEnter}, "aZbcde"},
      {"Insert twice is overwrite again", {k::kIns, k::kIns, k::kRight, 'Z', k::kEnter}, "aZcde "},
      {"Ctrl+Y clears the entry", {k::kRight, k::kCtrlY, 'Q', k::kEnter}, "Q     "},
      {"Right stops at the last position",
       {k::kRight, k::kRight, k::kRight, k::kRight, k::kRight, k::kRight, k::kRight, 'Z'},
       "abcdeZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    EXPECT_EQ(EditOne(std::string("abcde "), "XXXXXX", c.keys), Value(std::string(c.result)));
  }
}

TEST_F(FormTest, EntriesShowUnselectedAndEnhancedWhileEdited) {
  Value a = std::string("one"), b = 7.0;
  AddField(console_, getlist_, 2, 3, a, "!XX");
  console_.colours().unselected = 0x42;  // colours are fixed when an entry is added
  AddField(console_, getlist_, 3, 3, b, "99.99");
  EXPECT_EQ(Row(2, 3, 5), "One");
  EXPECT_EQ(Row(3, 3, 7), " 7.00");
  EXPECT_EQ(console_.screen().get(2, 3).attr, kUnselected);
  EXPECT_EQ(console_.screen().get(3, 3).attr, 0x42);

  terminal_.Type({k::kDown, k::kEnter});
  RunForm(console_, getlist_);
  // While the second entry waited for its key, it was enhanced, the first not.
  EXPECT_EQ(terminal_.last().get(3, 3).attr, kEnhanced);
  EXPECT_EQ(terminal_.last().get(2, 3).attr, kUnselected);
  // The entry being edited, all five cells, is the highlight; no other.
  for (int col = 2; col <= 8; ++col) {
    EXPECT_EQ(terminal_.last().get(3, col).highlight, col >= 3 && col <= 7) << col;
    EXPECT_FALSE(terminal_.last().get(2, col).highlight) << col;
  }
  EXPECT_FALSE(console_.screen().get(3, 3).highlight);  // left: no longer
  EXPECT_EQ(terminal_.last().cursor_row(), 3);
  EXPECT_EQ(console_.screen().get(3, 3).attr, 0x42);
  EXPECT_TRUE(getlist_.entries.empty());
}

TEST_F(FormTest, MovesAndEnds) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* result;  // the three values' first letters after the run
  };
  // Each entry is one "!" position, so a typed letter fills it; with confirm
  // off it then moves on as Enter would.
  const Case cases[] = {
      {"Enter on the last ends", {k::kEnter, k::kEnter, k::kEnter}, "abc"},
      {"typing each position moves on and ends after the last", Typed("xyz"), "XYZ"},
      {"Down and Tab go on", {k::kDown, k::kTab, 'z'}, "abZ"},
      {"Up goes back", {k::kDown, k::kUp, 'x', 'y', 'z'}, "XYZ"},
      {"Shift+Tab goes back", {k::kTab, k::kShiftTab, 'x', k::kEnter, k::kEnter}, "Xbc"},
      {"Up on the first stays", {k::kUp, 'x', k::kEnter, k::kEnter}, "Xbc"},
      {"Down on the last stays", {k::kDown, k::kDown, k::kDown, k::kDown, 'z'}, "abZ"},
      {"PgDn ends and keeps what was typed", {'x', k::kPgDn}, "Xbc"},
      {"PgUp ends", {'x', k::kPgUp}, "Xbc"},
      {"Ctrl+End ends", {'x', k::kCtrlEnd}, "Xbc"},
      {"Esc undoes only the field it is in", {'x', k::kCtrlY, k::kEsc}, "Xbc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Value v[3] = {std::string("a"), std::string("b"), std::string("c")};
    for (int i = 0; i < 3; ++i) AddField(console_, getlist_, i, 0, v[i], "!");
    Script(c.keys);
    RunForm(console_, getlist_);
    std::string got;
    for (const Value& value : v) got += std::get<std::string>(value);
    EXPECT_EQ(got, c.result);
    EXPECT_EQ(terminal_.keys_left(), 0u);
  }
}

TEST_F(FormTest, EntriesOffTheScreenAreEditedWithoutDrawingOutsideIt) {
  Value a = std::string("ab"), b = std::string("cd");
  ScreenBuffer before = console_.screen();
  AddField(console_, getlist_, 30, 5, a, "XX");
  AddField(console_, getlist_, 3, INT_MAX - 1, b, "XX");
  Script({'z', 'z', 'q', 'q'});
  RunForm(console_, getlist_);
  EXPECT_EQ(a, Value(std::string("zz")));
  EXPECT_EQ(b, Value(std::string("qq")));
  EXPECT_EQ(console_.screen(), before);
}

TEST_F(FormTest, EscUndoesTheFieldEvenAfterItsCheckStoredAValue) {
  Value songs = 0.0;
  std::vector<double> stores;
  terminal_.Type({'9', '9', 'x', k::kEsc});  // 99 is refused; the range message waits for 'x'
  AddField(console_, getlist_, 7, 19, songs, "99", RangeCheck(1, 50),
           [&](const Value& v) { stores.push_back(std::get<double>(v)); });
  EXPECT_FALSE(RunForm(console_, getlist_));
  EXPECT_EQ(songs, Value(0.0));
  EXPECT_EQ(stores, (std::vector<double>{99.0, 0.0}));
}

TEST_F(FormTest, ConfirmOnStaysInAFilledEntryAndRingsTheBell) {
  console_.form_settings().confirm = true;
  console_.form_settings().bell = true;
  int rings = 0;
  console_.form_settings().ring = [&] { ++rings; };
  Value a = std::string("  "), b = std::string(" ");
  AddField(console_, getlist_, 0, 0, a, "XX");
  AddField(console_, getlist_, 1, 0, b, "X");
  Script(Then(Typed("pqr"), {k::kEnter, 's', k::kEnter}));
  RunForm(console_, getlist_);
  EXPECT_EQ(a, Value(std::string("pr")));  // r overwrote the last position
  EXPECT_EQ(b, Value(std::string("s")));
  EXPECT_EQ(rings, 3);
}

TEST_F(FormTest, BellOffRingsNothing) {
  int rings = 0;
  console_.form_settings().ring = [&] { ++rings; };
  EditOne(std::string(" "), "X", Typed("a"));
  EXPECT_EQ(rings, 0);
}

TEST_F(FormTest, StoreHookSeesEachChangedValueAsTheEntryIsLeft) {
  Value a = std::string("a"), b = std::string("b");
  std::vector<std::string> stored;
  auto hook = [&](const Value& v) { stored.push_back(std::get<std::string>(v)); };
  AddField(console_, getlist_, 0, 0, a, "X", nullptr, hook);
  AddField(console_, getlist_, 1, 0, b, "X", nullptr, hook);
  terminal_.Type({'p', k::kUp, k::kEnter, k::kEnter});
  EXPECT_TRUE(RunForm(console_, getlist_));
  EXPECT_EQ(stored, (std::vector<std::string>{"p"}));
}

TEST_F(FormTest, RangeCheckPassesUnchangedAndInRangeValues) {
  struct Case {
    const char* what;
    double start;
    std::vector<int> keys;
    double result;
  };
  const Case cases[] = {
      {"unchanged 0 passes", 0.0, {k::kEnter}, 0.0},
      {"low end", 0.0, {'1', k::kEnter}, 1.0},
      {"high end", 0.0, Typed("50"), 50.0},
      {"a changed value back to the start still passes when in range", 5.0, {'5', k::kEnter}, 5.0},
      // Broke: a point typed into a picture without one changed nothing but
      // counted as a change, so the untouched 0 got the range message.
      {"a point in a picture without one changes nothing", 0.0, {'.', k::kEnter}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Value value = c.start;
    AddField(console_, getlist_, 7, 19, value, "99", RangeCheck(1, 50));
    Script(c.keys);
    RunForm(console_, getlist_);
    EXPECT_EQ(value, Value(c.result));
    EXPECT_EQ(terminal_.keys_left(), 0u);
    EXPECT_EQ(Row(0, 60, 79), std::string(20, ' '));
  }
}

TEST(RangeCheck, ShowsItsMessageUntilTheNextKeyWhichTheEntryThenGets) {
  // 60 is refused; the next key (7) is not eaten by the message but typed.
  ScriptedTerminal terminal({'6', '0', '7', k::kEnter});
  Console console(terminal);
  Value songs = 0.0;
  GetList getlist;
  WriteAt(console, 0, 58, "<<under>>");
  AddField(console, getlist, 7, 19, songs, "99", RangeCheck(1, 50));
  RunForm(console, getlist);
  EXPECT_EQ(songs, Value(7.0));
  ASSERT_EQ(terminal.presented().size(), 4u);
  // Shown while the program waited for the 7: the message, the cursor still
  // in the entry.
  EXPECT_EQ(terminal.presented()[2].RowText(0, 58, 72), "<<Range: 1 - 50");
  EXPECT_EQ(terminal.presented()[2].cursor_row(), 7);
  // Then erased, what was under it back.
  EXPECT_EQ(terminal.presented()[3].RowText(0, 58, 72), "<<under>>      ");
  EXPECT_EQ(console.screen().RowText(0, 58, 72), "<<under>>      ");
}

TEST(RangeCheck, MessageIsGoneAtOnceWhenAKeyIsAlreadyWaiting) {
  ScriptedTerminal terminal({'6', '0', '2', '0'});
  terminal.set_type_ahead(true);
  Console console(terminal);
  Value songs = 0.0;
  GetList getlist;
  AddField(console, getlist, 7, 19, songs, "99", RangeCheck(1, 50));
  RunForm(console, getlist);
  EXPECT_EQ(songs, Value(20.0));
  for (const ScreenBuffer& shown : terminal.presented())
    EXPECT_EQ(shown.RowText(0, 60, 72), std::string(13, ' '));
}

TEST(RangeCheck, KeysTypedTogetherAfterTheMessageAreAllKept) {
  // Broke: the key that ended the message was put back by replacing the
  // waiting keys, so a key typed together with it (fast typing, a paste)
  // was thrown away and the entry waited for a key that never came.
  // "2" ends the message; "0" arrives in the same burst.
  ScriptedTerminal terminal({'6', '0', '2'});
  terminal.Burst({'0'});
  Console console(terminal);
  Value songs = 0.0;
  GetList getlist;
  AddField(console, getlist, 7, 19, songs, "99", RangeCheck(1, 50));
  RunForm(console, getlist);
  EXPECT_EQ(songs, Value(20.0));
}

}  // namespace
}  // namespace toolkit
