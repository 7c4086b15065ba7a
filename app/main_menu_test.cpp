#include "app/main_menu.h"

#include <gtest/gtest.h>

#include "ui/action_context_testing.h"

namespace app {
namespace {

// The action bound to the item `text`, or nullptr.
ui::Action ActionFor(const ui::MenuTable& table, const std::string& text) {
  for (const ui::MenuEntry& menu : table) {
    for (size_t i = 0; i < menu.texts.size(); ++i) {
      if (menu.texts[i] == text) return menu.actions[i];
    }
  }
  return nullptr;
}

TEST(MainMenu, ReindexBuildsTheIndexFilesThroughTheContext) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  t.catalogue.AddCd("ZAPPA", "APOSTROPHE");
  t.catalogue.AddCd("ABBA", "ARRIVAL");
  ui::MenuTable table = MainMenuTable(t.ctx);
  ui::Action reindex = ActionFor(table, "Reindex the Data Base");
  ASSERT_TRUE(reindex);
  EXPECT_TRUE(reindex());
  EXPECT_TRUE(t.files().Exists("CD_ART.NTX"));
  EXPECT_TRUE(t.files().Exists("CD_NUM.NTX"));
  EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART"), (std::vector<std::string>{"ABBA", "ZAPPA"}));
  EXPECT_FALSE(t.table.is_open());
}

}  // namespace
}  // namespace app
