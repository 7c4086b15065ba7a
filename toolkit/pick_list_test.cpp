// The pick list: moves, choosing and leaving, drawing and scrolling, and
// the key-handler protocol the menu bar relies on.
#include "toolkit/pick_list.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "facilities/terminal_testing.h"

namespace toolkit {

using facilities::Cell;
using facilities::ScreenBuffer;
namespace {

namespace k = facilities::keys;

// Three different attributes, so a test that reads one cell's colour can tell which state its row
// was drawn in.
constexpr uint8_t kStandard = 0x1E, kEnhanced = 0x70, kUnselected = 0x19;

struct ListRun {
  int chosen;
  // Kept because a return of 0 does not say which key left the list.
  int last_key;
  // A copy of the screen taken after the list has ended; the console it came from is gone by the
  // time a test looks at it.
  ScreenBuffer screen;
};

// Five items in rows 2..6, columns 10..19; "Cherry" cannot be chosen.
const std::vector<std::string> kFruit = {"Apple", "Banana", "Cherry", "Date", "Elderberry long"};
// The flags go by item index. An item beyond the end of the flags counts as selectable, and an
// empty vector makes every item selectable.
const std::vector<bool> kFruitSelectable = {true, true, false, true, true};

// Runs the plain list, without a handler, on scripted keys. The script must end with Enter, Esc,
// Left or Right, since nothing else ends that loop. The default bottom of 6 gives five rows, just
// enough for kFruit without scrolling.
ListRun RunList(std::vector<int> keys, int first = 1, const std::vector<std::string>& items = kFruit,
                const std::vector<bool>& selectable = kFruitSelectable, int bottom = 6) {
  facilities::testing::ScriptedTerminal terminal(std::move(keys));
  Console console(terminal);
  console.colours().standard = kStandard;
  console.colours().enhanced = kEnhanced;
  console.colours().unselected = kUnselected;
  int chosen = RunPickList(console, 2, 10, bottom, 19, items, selectable, nullptr, first);
  return {chosen, console.LastKey(), console.screen()};
}

// Every case but those that name a different `first` starts on Apple. The chosen number is 1-based
// and counts unselectable items too, so Date is 4 although it is the third item that can be
// chosen.
TEST(PickList, PlainKeysMoveWithoutWrappingAndChooseOrLeave) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int first;
    int chosen;
  };
  // A page is five rows here. PgDn from Banana (index 1) aims at index 6, is clamped to 4 and
  // returns 5. A `first` of 99 is clamped to index 4 in the same way, and a `first` of 3 lands on
  // Cherry and searches down to Date.
  const Case cases[] = {
      {"Enter chooses the first item", {k::kEnter}, 1, 1},
      {"Down skips an item that cannot be chosen", {k::kDown, k::kDown, k::kEnter}, 1, 4},
      {"Up on the first item stays", {k::kUp, k::kEnter}, 1, 1},
      {"Down on the last item stays", {k::kDown, k::kEnter}, 5, 5},
      {"End goes to the last item", {k::kEnd, k::kEnter}, 1, 5},
      {"Home goes to the first item", {k::kHome, k::kEnter}, 5, 1},
      {"PgDn in a list that fits goes to the last item", {k::kPgDn, k::kEnter}, 2, 5},
      {"PgUp in a list that fits goes to the first item", {k::kPgUp, k::kEnter}, 4, 1},
      {"Ctrl+PgDn and Ctrl+PgUp", {k::kCtrlPgDn, k::kCtrlPgUp, k::kDown, k::kEnter}, 1, 2},
      {"a letter, either case, moves to the item it begins", {'d', k::kEnter}, 1, 4},
      {"a letter of an unselectable item moves nowhere", {'C', k::kEnter}, 2, 2},
      {"a letter no item begins with moves nowhere", {'x', k::kEnter}, 2, 2},
      {"a first item that cannot be chosen starts on the next", {k::kEnter}, 3, 4},
      {"a first item past the end starts on the last", {k::kEnter}, 99, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunList(c.keys, c.first).chosen, c.chosen);
  }
}

// With no flags the search goes through PickRows::NextStartingWith. The letter cases on kFruit,
// which has flags, take the loop inside ListState::Letter instead, so both searches are covered.
TEST(PickList, LetterSearchWrapsFromTheHighlight) {
  const std::vector<std::string> items = {"Bee", "Ant", "Bat", "Cat"};
  // From Bee the search starts one row further on, so Bat (3) is found before Bee itself. A second
  // 'b' goes past Cat and round to Bee (1).
  EXPECT_EQ(RunList({'b', k::kEnter}, 1, items, {}).chosen, 3);
  EXPECT_EQ(RunList({'b', 'b', k::kEnter}, 1, items, {}).chosen, 1);
  EXPECT_EQ(RunList({'B', k::kEnter}, 4, items, {}).chosen, 1);
}

TEST(PickList, EscLeftAndRightReturnZeroToldApartByTheLastKey) {
  for (int key : {k::kEsc, k::kLeft, k::kRight}) {
    SCOPED_TRACE(key);
    // Down first puts the highlight on Banana, which shows that leaving returns 0 whatever is
    // highlighted.
    ListRun run = RunList({k::kDown, key});
    EXPECT_EQ(run.chosen, 0);
    EXPECT_EQ(run.last_key, key);
  }
}

TEST(PickList, DrawsItemsPaddedOrCutInTheirColours) {
  // Down moves the highlight to Banana on row 3, so rows 2, 3 and 4 show the standard, enhanced
  // and unselected colours in turn.
  ListRun run = RunList({k::kDown, k::kEnter});
  const ScreenBuffer& s = run.screen;
  EXPECT_EQ(s.RowText(2, 10, 19), "Apple     ");
  EXPECT_EQ(s.RowText(6, 10, 19), "Elderberry");  // cut to the width
  EXPECT_EQ(s.get(6, 20).ch, ' ');
  EXPECT_EQ(s.get(2, 10).attr, kStandard);
  EXPECT_EQ(s.get(3, 19).attr, kEnhanced);  // padding takes the item's colour
  EXPECT_EQ(s.get(4, 12).attr, kUnselected);
  EXPECT_EQ(s.get(2, 9), Cell{});  // nothing outside the rectangle
  // The highlighted row, padding too, and no other, is marked as the
  // highlight (reverse video where no colours are shown).
  for (int row = 2; row <= 6; ++row) {
    for (int col = 10; col <= 19; ++col) EXPECT_EQ(s.get(row, col).highlight, row == 3) << row << "," << col;
  }
}

TEST(PickList, ItemsEndAtTheFirstEmptyOneAndUseOnlyTheirRows) {
  // The window has nine rows but only two items count, so End stops on Two and only rows 2 and 3
  // are drawn.
  ListRun run = RunList({k::kEnd, k::kEnter}, 1, {"One", "Two", "", "Four"}, {}, 10);
  EXPECT_EQ(run.chosen, 2);
  // Blank text alone would also fit a row painted with spaces in some colour; the comparison with
  // an untouched cell below rules that out.
  EXPECT_EQ(run.screen.RowText(4, 10, 19), std::string(10, ' '));
  EXPECT_EQ(run.screen.get(4, 10), Cell{});  // the row after the items is left alone
}

TEST(PickList, ScrollsThroughMoreItemsThanEverFitted) {
  std::vector<std::string> many;
  for (int i = 1; i <= 10000; ++i) many.push_back("Item " + std::to_string(i));
  // A window of 5 rows.
  ListRun end = RunList({k::kEnd, k::kEnter}, 1, many, {}, 6);
  // The highlight goes to index 9999 and the window scrolls just far enough to hold it, so its top
  // row becomes index 9995, which is Item 9996.
  EXPECT_EQ(end.chosen, 10000);
  EXPECT_EQ(end.screen.RowText(6, 10, 19), "Item 10000");
  EXPECT_EQ(end.screen.RowText(2, 10, 19), "Item 9996 ");
  EXPECT_EQ(end.screen.get(6, 10).attr, kEnhanced);

  // Starts at index 4999 on the bottom row. Two pages of five lead to 5009 with index 5005 on top;
  // Up then moves to 5008 without scrolling. That is item 5009, on screen row 2 + 3 = 5.
  ListRun page = RunList({k::kPgDn, k::kPgDn, k::kUp, k::kEnter}, 5000, many, {}, 6);
  EXPECT_EQ(page.chosen, 5009);
  EXPECT_EQ(page.screen.get(5, 10).attr, kEnhanced);  // scrolled so it shows

  // All items begin with the same letter, so the search simply moves to the next one, from 9999 to
  // 10000.
  ListRun letter = RunList({'I', k::kEnter}, 9999, many, {}, 6);
  EXPECT_EQ(letter.chosen, 10000);
}

TEST(PickList, HidesTheCursorWhileItRunsAndPutsItBack) {
  facilities::testing::ScriptedTerminal terminal({k::kEnter});
  Console console(terminal);
  bool hidden_while_running = false;
  // Enter is a key the list passes on when it has a handler, so this runs once, while the list is
  // still active, and ends it.
  RunPickList(console, 2, 10, 6, 19, kFruit, kFruitSelectable, [&](PickMode) {
    hidden_while_running = !console.screen().cursor_visible();
    return PickAnswer::kEnd;
  });
  EXPECT_TRUE(hidden_while_running);
  EXPECT_TRUE(console.screen().cursor_visible());
}

using enum PickMode;

// A handler that writes down every call (mode and last key) and answers
// from a script; when the script is used up, it ends the list on a key the
// list does not move on and goes on otherwise.
struct Recorder {
  std::vector<std::pair<PickMode, int>> calls;
  std::vector<PickAnswer> answers;
  // Must be set before the first call, which reads the last key through it without a check.
  Console* console = nullptr;
  PickAnswer operator()(PickMode mode) {
    calls.emplace_back(mode, console->LastKey());
    // The call has already been recorded, so the count is one ahead of the answer's index.
    if (calls.size() <= answers.size()) return answers[calls.size() - 1];
    return mode == kOtherKey ? PickAnswer::kEnd : PickAnswer::kGoOn;
  }
};

TEST(PickList, HandlerIsAskedByModeAsTheKeysRequire) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    int first;
    std::vector<std::pair<PickMode, int>> calls;
    int chosen;
  };
  // Idle is expected after Down although Enter is still in the script: a scripted key not yet
  // delivered does not count as waiting. Home and End leave the highlight alone here, unlike in
  // the plain list, so that case still returns 2.
  const Case cases[] = {
      {"Up above the first item: nothing above",
       {k::kUp, k::kEnter},
       1,
       {{kNothingAbove, k::kUp}, {kOtherKey, k::kEnter}},
       1},
      {"PgUp above the first item: nothing above",
       {k::kPgUp, k::kEnter},
       1,
       {{kNothingAbove, k::kPgUp}, {kOtherKey, k::kEnter}},
       1},
      {"Down below the last item: nothing below",
       {k::kDown, k::kEnter},
       5,
       {{kNothingBelow, k::kDown}, {kOtherKey, k::kEnter}},
       5},
      {"a move with no key waiting is followed by idle",
       {k::kDown, k::kEnter},
       1,
       {{kIdle, k::kDown}, {kOtherKey, k::kEnter}},
       2},
      {"Home, End, Esc and arrows go to the handler",
       {k::kHome, k::kEnd, k::kLeft, k::kEsc},
       2,
       {{kOtherKey, k::kHome}, {kOtherKey, k::kEnd}, {kOtherKey, k::kLeft}, {kOtherKey, k::kEsc}},
       2},
      {"Ctrl+End and Ctrl+Home move to the window's rows",
       {k::kCtrlEnd, k::kCtrlHome, k::kEnter},
       2,
       {{kIdle, k::kCtrlEnd}, {kIdle, k::kCtrlHome}, {kOtherKey, k::kEnter}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    facilities::testing::ScriptedTerminal terminal(c.keys);
    Console console(terminal);
    Recorder recorder;
    recorder.console = &console;
    // Each case must list at least one call, or the subtraction would wrap round.
    recorder.answers.assign(c.calls.size() - 1, PickAnswer::kGoOn);  // go on, then end on the last
    recorder.answers.push_back(PickAnswer::kEnd);
    // The lambda holds the recorder by reference. Passing the recorder itself would let
    // std::function store a copy, and the calls would be missing from the one checked below.
    int chosen = RunPickList(
        console, 2, 10, 6, 19, kFruit, kFruitSelectable, [&](PickMode mode) { return recorder(mode); },
        c.first);
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(chosen, c.chosen);
  }
}

TEST(PickList, HandlerAnswerMoveToLetterMovesToTheNextItemWithTheKeysLetter) {
  const std::vector<std::string> items = {"Dog", "Ant", "Dove", "Cat"};
  facilities::testing::ScriptedTerminal terminal({'d', 'd', 'd', k::kEnter});
  Console console(terminal);
  int chosen = RunPickList(console, 2, 10, 6, 19, items, {}, [&](PickMode mode) {
    if (mode != kOtherKey) return PickAnswer::kGoOn;
    // Enter and letters both arrive as kOtherKey, so Enter has to be picked out before the letter
    // answer. That answer carries no letter; the list takes it from the console's last key.
    if (console.LastKey() == k::kEnter) return PickAnswer::kEnd;
    return PickAnswer::kMoveToLetter;
  });
  // From Dog: Dove, then Dog again (wrapping), then Dove.
  EXPECT_EQ(chosen, 3);
}

TEST(PickList, KeysQueuedByTheHandlerAreReadBeforeTheTerminal) {
  // Nothing above queues Ctrl+End: the list moves to its last item without
  // the scripted user typing anything.
  facilities::testing::ScriptedTerminal terminal({k::kUp, k::kEnter});
  Console console(terminal);
  int chosen = RunPickList(console, 2, 10, 7, 19, kFruit, kFruitSelectable, [&](PickMode mode) {
    // Were Enter read before the queued key, the list would end on Apple and return 1 instead of
    // 5.
    if (mode == kNothingAbove) console.ReplaceWaitingKeys({k::kCtrlEnd});
    return mode == kOtherKey ? PickAnswer::kEnd : PickAnswer::kGoOn;
  });
  EXPECT_EQ(chosen, 5);
}

// Rows "Row <i>" made when asked for, counting what was asked.
class CountingRows final : public PickRows {
 public:
  explicit CountingRows(int count) : count_(count) {}
  int Count() override { return count_; }
  const std::string& Row(int i) override {
    asked.push_back(i);
    // One buffer serves every row, so each call overwrites the text of the one before, as PickRows
    // allows. The last row gets its own first letter to give the letter search a single target.
    row_ = (i == count_ - 1 ? "Last " : "Row ") + std::to_string(i);
    return row_;
  }
  std::vector<int> asked;

 private:
  int count_;
  std::string row_;
};

// Each drawing asks for five rows: indexes 0 to 4 at the start, then the last five after End and
// again after Up. That makes the 15 allowed below.
TEST(PickList, RowsOnDemandAreAskedForOnlyAsTheyAreShown) {
  CountingRows rows(1'000'000);
  facilities::testing::ScriptedTerminal terminal({k::kEnd, k::kUp, k::kEnter});
  Console console(terminal);
  EXPECT_EQ(RunPickList(console, 2, 10, 6, 19, rows), 999'999);
  EXPECT_EQ(console.screen().RowText(6, 10, 19), "Last 99999");  // cut to the width
  // The first window, the last window, and the move up within it.
  EXPECT_LE(rows.asked.size(), 15u);
  for (int i : rows.asked) EXPECT_TRUE(i < 5 || i >= 999'995) << i;
}

TEST(PickList, RowsOnDemandFindTheNextRowStartingWithALetter) {
  CountingRows rows(20);
  facilities::testing::ScriptedTerminal terminal({'l', k::kEnter});
  Console console(terminal);
  EXPECT_EQ(RunPickList(console, 2, 10, 6, 19, rows), 20);
  CountingRows again(20);
  // End puts the highlight on index 19, 'r' goes round to index 0, and 'x' finds nothing and
  // leaves it there, hence 1.
  facilities::testing::ScriptedTerminal terminal2({k::kEnd, 'r', 'x', k::kEnter});
  Console console2(terminal2);
  EXPECT_EQ(RunPickList(console2, 2, 10, 6, 19, again), 1);  // wraps; x matches nothing
}

}  // namespace
}  // namespace toolkit
