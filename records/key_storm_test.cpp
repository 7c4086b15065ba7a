// Random keys through every screen of adding, editing and deleting: the
// program keeps running, keys reach nothing but the form's own entries,
// and the table stays whole.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "facilities/keys.h"
#include "records/add.h"
#include "records/delete.h"
#include "records/edit.h"
#include "ui/action_context_testing.h"

namespace records {
namespace {

namespace k = facilities::keys;

// A user hitting keys at random, more often the keys that move through
// forms and lists. After `budget` keys it ends the action the way a test
// script does when it runs out.
class StormTerminal final : public facilities::Terminal {
 public:
  StormTerminal(uint32_t seed, int budget) : random_(seed), budget_(budget) {}
  void Present(const facilities::ScreenBuffer&) override {}
  std::optional<int> ReadKey(bool wait) override {
    if (!wait) return std::nullopt;
    if (budget_-- <= 0) throw facilities::testing::ScriptExhausted();
    static const int kMoves[] = {k::kEnter,    k::kEnter,    k::kEnter,    k::kEsc,       k::kUp,
                                 k::kDown,     k::kLeft,     k::kRight,    k::kPgUp,      k::kPgDn,
                                 k::kHome,     k::kEnd,      k::kTab,      k::kShiftTab,  k::kBackspace,
                                 k::kDel,      k::kIns,      k::kCtrlY,    k::kCtrlHome,  k::kCtrlEnd,
                                 k::kCtrlPgUp, k::kCtrlPgDn, k::kCtrlLeft, k::kCtrlRight, 0,
                                 127,          255,          300,          275,           -1};
    switch (random_() % 4) {
      case 0:
        return kMoves[random_() % std::size(kMoves)];
      case 1:
        return static_cast<int>("0123456789.-"[random_() % 12]);
      case 2:
        return static_cast<int>("YNyn"[random_() % 4]);
      default:
        return static_cast<int>(random_() % 256);
    }
  }
  void SetAbortEnabled(bool) override {}
  void set_budget(int budget) { budget_ = budget; }

 private:
  std::mt19937 random_;
  int budget_;
};

// The table as the next start finds it: it opens, and CD_ART (rebuilt if
// need be) lists every record once.
void ExpectWholeTable(ui::testing::TestActions& t) {
  store::DbfTable table(t.files(), t.clock);
  ASSERT_TRUE(table.Open("CD").ok());
  facilities::Status attached = table.AttachIndex("CD_ART");
  if (!attached.ok()) {
    ASSERT_TRUE(table.BuildIndex("CD_ART", "ARTIST + TITLE").ok());
    ASSERT_TRUE(table.AttachIndex("CD_ART").ok());
  }
  ASSERT_TRUE(table.RebuildAttached().ok());
  std::set<uint32_t> seen;
  ASSERT_TRUE(table.GoTop().ok());
  while (!table.Eof()) {
    EXPECT_TRUE(seen.insert(table.RecNo()).second);
    for (const store::Field& f : table.fields()) ASSERT_TRUE(table.Get(f.name).ok()) << f.name;
    ASSERT_TRUE(table.Skip(1).ok());
  }
  EXPECT_EQ(seen.size(), table.RecCount());
}

TEST(KeyStorm, RandomKeysThroughAddEditAndDeleteLeaveTheTableWhole) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    StormTerminal storm(seed, 0);
    ui::testing::TestActions t({.terminal = &storm});
    t.catalogue.Create();
    t.catalogue.AddCd("SEED", "RECORD", {{"ONE", 3.45}, {"TWO", 99.99}});
    void (*const actions[])(ui::ActionContext&) = {AddRecords,  EditRecords, DeleteRecords, AddRecords,
                                                   EditRecords, EditRecords, DeleteRecords, AddRecords};
    for (auto action : actions) {
      storm.set_budget(3000);
      try {
        action(t.ctx);
      } catch (const facilities::testing::ScriptExhausted&) {
        // The storm ended inside the action.
      }
      t.table.CloseAll();
      ExpectWholeTable(t);
    }
    EXPECT_TRUE(t.reporter.reports().empty());
    EXPECT_EQ(t.shell.runs(), 0);
    EXPECT_TRUE(t.printer.bytes().empty());
  }
}

}  // namespace
}  // namespace records
