// EmptyCatalogue: the question in status box 6, its answers, the emptied table, and
// faults while the empty table is written.
#include "utils/zap.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "facilities/status_testing.h"
#include "store/fault_points_testing.h"
#include "ui/action_context_testing.h"

namespace utils {
namespace {

// Two records, so a full table (2) and an emptied one (0) are easy to tell apart. Tests that need
// an empty table or a failing folder do not use this fixture.
class ZapTest : public ::testing::Test {
 protected:
  ZapTest() {
    t.catalogue.Create();
    t.catalogue.AddCd("ABBA", "ARRIVAL", {}, 7);
    t.catalogue.AddCd("CREAM", "WHEELS OF FIRE", {}, 8);
  }
  ui::testing::TestActions t;
};

TEST_F(ZapTest, AsksInStatusBoxSixWithNShownAtRowFourteenColumnThirtyTwo) {
  // The key is queued before the call, since EmptyCatalogue does not return until the question is
  // answered.
  t.terminal.Type({'n'});
  EmptyCatalogue(t.ctx);
  ASSERT_GE(t.terminal.waits(), 1u);
  // The screen as it stood at the first wait for a key, when the box and the entry field were
  // drawn but nothing had been answered.
  const facilities::ScreenBuffer& asked = t.terminal.at_wait(0);
  EXPECT_EQ(asked.RowText(12, 22, 50), "This function will delete all");
  EXPECT_EQ(asked.RowText(13, 22, 47), "records from the Database!");
  EXPECT_EQ(asked.RowText(14, 22, 30), "Continue?");
  EXPECT_EQ(asked.get(14, 32).ch, 'N');
  EXPECT_EQ(asked.cursor_row(), 14);
  EXPECT_EQ(asked.cursor_col(), 32);
}

TEST_F(ZapTest, OnlyYesEmptiesTheTable) {
  struct Case {
    const char* name;
    int key;
  };
  const Case cases[] = {
      {"N", 'N'}, {"n", 'n'}, {"Enter", facilities::keys::kEnter}, {"Esc", facilities::keys::kEsc},
      {"y", 'y'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::TestActions fresh;
    fresh.catalogue.Create();
    fresh.catalogue.AddCd("ABBA", "ARRIVAL", {}, 7);
    fresh.catalogue.AddCd("CREAM", "WHEELS OF FIRE", {}, 8);
    fresh.terminal.Type({c.key});
    EmptyCatalogue(fresh.ctx);
    EXPECT_EQ(fresh.terminal.waits(), 1u);  // the one key answers
    // Of the five keys only y may bring the count from 2 to 0; Enter and Esc keep the N that the
    // field starts with.
    EXPECT_EQ(fresh.catalogue.Count(), c.key == 'y' ? 0u : 2u);
  }
}

TEST_F(ZapTest, YesKeepsTheFieldsAndLeavesNoTemporary) {
  // Describes the fields of whichever table is open at the time of the call, so CD must be open
  // both before and after the zap.
  auto layout = [&] {
    std::vector<std::string> out;
    for (const store::Field& f : t.table.raw().fields()) {
      out.push_back(f.name + " " + f.type + std::to_string(f.width) + "." + std::to_string(f.decimals));
    }
    return out;
  };
  t.table.Open("CD");
  const std::vector<std::string> fields = layout();
  // Closed here so that the open table found below can only be the one EmptyCatalogue leaves open.
  t.table.CloseAll();
  t.terminal.Type({'Y'});
  EmptyCatalogue(t.ctx);
  EXPECT_TRUE(t.table.is_open());
  EXPECT_EQ(t.table.RecCount(), 0u);
  EXPECT_EQ(layout(), fields);
  EXPECT_EQ(t.files().List()->size(), 2u);  // CD.DBF and FIELDS.DBF, no temporary
}

TEST(Zap, AnEmptyTableShowsStatusBoxEightAndAsksNothing) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  const std::vector<uint8_t> before = *t.files().ReadAll("CD.DBF");
  // Y is the revealing key: it dismisses the status box, and a question asked after it would need
  // a second wait.
  t.terminal.Type({'Y'});
  EmptyCatalogue(t.ctx);
  ASSERT_EQ(t.terminal.waits(), 1u);
  EXPECT_EQ(t.terminal.at_wait(0).RowText(12, 25, 45), " DataBase is Empty!  ");
  EXPECT_EQ(*t.files().ReadAll("CD.DBF"), before);
}

// Every write, sync and rename of the zap failed in turn (Quit chosen):
// CD.DBF keeps every record and no temporary is left.
TEST(ZapFaults, EveryFailingStepKeepsTheFullTable) {
  store::testing::ForEachFaultPoint([](store::testing::FaultPoint& point) {
    ui::testing::FailingFolderActions folder;
    auto& [base, faults, t] = folder;
    t.catalogue.Create();
    t.catalogue.AddCd("ABBA", "ARRIVAL", {}, 7);
    t.catalogue.AddCd("CREAM", "WHEELS OF FIRE", {}, 8);
    const std::vector<uint8_t> before = *base->ReadAll("CD.DBF");
    // Answers the question with Yes, so that the run gets as far as writing the empty table.
    t.terminal.Type({'Y'});
    faults.FailAt(point.n);
    const bool quit = ui::testing::EndsByQuit([&] { EmptyCatalogue(t.ctx); });
    const bool fired = point.met = faults.fired();
    faults.FailAt(0);
    // The zap leaves its table open, so it is closed before the files are checked and the records
    // counted.
    t.table.CloseAll();
    if (fired) {
      EXPECT_TRUE(quit);
      EXPECT_EQ(t.reporter.reports().size(), 1u);
      EXPECT_EQ(*base->ReadAll("CD.DBF"), before);
    } else {
      EXPECT_EQ(t.catalogue.Count(), 0u);
    }
    // Checked whether or not the fault fired: CD.DBF and FIELDS.DBF remain, and a temporary would
    // make three.
    EXPECT_EQ(base->List()->size(), 2u) << ::testing::PrintToString(*base->List());
  });
}

}  // namespace
}  // namespace utils
