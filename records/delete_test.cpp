// Deleting records: at once on Enter, the list again in artist/title order
// while records remain, status box 3 over the chooser, status box 8 only
// for a table empty from the start.
#include "records/delete.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "records/chooser.h"
#include "ui/action_context_testing.h"

namespace records {
namespace {

namespace k = facilities::keys;

std::string ScreenRow(ui::testing::TestActions& t, int row, int from, int to) {
  return t.console.screen().RowText(row, from, to);
}

class DeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.catalogue.Create();
    t.catalogue.AddCd("QUEEN", "JAZZ");
    t.catalogue.AddCd("ABBA", "GOLD");
    t.catalogue.AddCd("MADNESS", "RISE AND FALL");
    t.catalogue.AddCd("ZAPPA", "APOSTROPHE");
  }
  // The rows of the chooser shown at wait `i`.
  std::vector<std::string> ListAt(size_t i) {
    std::vector<std::string> rows;
    for (int row = 11; row <= 18; ++row) {
      std::string text = t.terminal.at_wait(i).RowText(row, 11, 63);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) rows.push_back(text.substr(0, text.find(' ')));
    }
    return rows;
  }
  ui::testing::TestActions t;
};

TEST_F(DeleteTest, EnterDeletesAtOnceAndTheListComesBackWithoutIt) {
  // Delete MADNESS from the middle, then ZAPPA, listed after it.
  t.terminal.Type({k::kDown, k::kEnter, k::kDown, k::kDown, k::kEnter, k::kEsc});
  DeleteRecords(t.ctx);
  EXPECT_EQ(ListAt(0), (std::vector<std::string>{"ABBA", "MADNESS", "QUEEN", "ZAPPA"}));
  EXPECT_EQ(ListAt(2), (std::vector<std::string>{"ABBA", "QUEEN", "ZAPPA"}));
  EXPECT_EQ(ListAt(5), (std::vector<std::string>{"ABBA", "QUEEN"}));
  // Packed: no record marked deleted stays, and CD_ART lists each once.
  EXPECT_EQ(t.catalogue.Column("ARTIST"), (std::vector<std::string>{"QUEEN", "ABBA"}));
  EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART"), (std::vector<std::string>{"ABBA", "QUEEN"}));
  // Leaving puts back what the last chooser saved: the earlier box with
  // status box 3 over it.
  EXPECT_EQ(t.console.screen().RowText(12, 25, 45), " Building Index Files");
  EXPECT_EQ(t.console.screen().RowText(10, 11, 33), "  Delete Which Record? ");
  EXPECT_FALSE(t.table.is_open());
}

TEST_F(DeleteTest, EscLeftOrRightAtTheFirstListDeletesNothing) {
  for (int key : {k::kEsc, k::kLeft, k::kRight}) {
    SCOPED_TRACE(key);
    t.terminal.Type({k::kEnd, key});
    DeleteRecords(t.ctx);
    EXPECT_EQ(t.catalogue.Count(), 4u);
  }
}

TEST_F(DeleteTest, DeletingTheLastRecordReturnsWithoutStatusBoxEightWhichALaterCallShows) {
  ui::testing::TestActions one;
  one.catalogue.Create();
  one.catalogue.AddCd("SOLO", "ONLY");
  one.terminal.Type({k::kEnter});
  DeleteRecords(one.ctx);  // a wait for box 8 here would find no key
  EXPECT_EQ(one.catalogue.Count(), 0u);
  EXPECT_EQ(ScreenRow(one, 12, 25, 45), " Building Index Files");

  one.terminal.Type({'x'});
  DeleteRecords(one.ctx);
  EXPECT_EQ(one.terminal.at_wait(one.terminal.waits() - 1).RowText(12, 25, 45), " DataBase is Empty!  ");
}

}  // namespace
}  // namespace records
