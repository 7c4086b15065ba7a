#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <functional>

#include "facilities/keys.h"
#include "ui/action_context_testing.h"

namespace app {
namespace {

// The action bound to the item `text`, run as the bar runs it: true when
// the bar goes on afterwards. Empty when no item has that text or the item
// has no action.
std::function<bool()> ActionFor(const ui::MenuTable& table, const std::string& text) {
  for (const ui::MenuItems& menu : table) {
    for (const ui::MenuItem& item : menu) {
      if (item.text == text && item.action) {
        return [action = item.action] { return action() == ui::BarAnswer::kGoOn; };
      }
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
  std::function<bool()> reindex = ActionFor(table, "Reindex the Data Base");
  ASSERT_TRUE(reindex);
  EXPECT_TRUE(reindex());
  EXPECT_TRUE(t.files().Exists("CD_ART.NTX"));
  EXPECT_TRUE(t.files().Exists("CD_NUM.NTX"));
  EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART"), (std::vector<std::string>{"ABBA", "ZAPPA"}));
  EXPECT_FALSE(t.table.is_open());
}

TEST(MainMenu, TheUtilitiesItemsRunTheirRoutines) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  t.catalogue.AddCd("ZAPPA", "APOSTROPHE", {}, 2);
  t.catalogue.AddCd("ABBA", "ARRIVAL", {}, 1);
  ui::MenuTable table = MainMenuTable(t.ctx);
  for (const char* item : {"Sort the Data Base", "Program Information", "Dos Shell", "Zap the DataBase"}) {
    ASSERT_TRUE(ActionFor(table, item)) << item;
  }

  EXPECT_TRUE(ActionFor(table, "Sort the Data Base")());
  EXPECT_EQ(t.catalogue.Column("ARTIST"), (std::vector<std::string>{"ABBA", "ZAPPA"}));

  t.terminal.Type({27});
  EXPECT_TRUE(ActionFor(table, "Program Information")());
  EXPECT_EQ(t.terminal.at_wait(0).RowText(11, 39, 50), "Version 3.10");

  EXPECT_TRUE(ActionFor(table, "Dos Shell")());
  EXPECT_EQ(t.shell.runs(), 1);

  t.terminal.Type({'Y'});
  EXPECT_TRUE(ActionFor(table, "Zap the DataBase")());
  t.table.CloseAll();
  EXPECT_EQ(t.catalogue.Count(), 0u);
}

// The program's own menus as the screen shows them, stated here rather than
// taken from the menu table: the bar on row 1 and each menu's box of items
// (rows 3 on, inside its frame) in turn.
TEST(MainMenu, TheBarAndEachMenuShowTheProgramsItems) {
  ui::testing::TestActions t;
  namespace k = facilities::keys;
  t.terminal.Type({k::kRight, k::kRight, k::kEsc});
  EXPECT_THROW(RunMainMenu(t.ctx), facilities::testing::ScriptExhausted);
  ASSERT_GE(t.terminal.waits(), 3u);
  struct Menu {
    int left, right;  // the columns inside the frame
    std::vector<std::string> rows;
  };
  const Menu menus[] = {
      {1, 17, {" Add A Record    ", " Edit A Record   ", " Delete A Record ", " Print A Record  "}},
      {15, 32, {" Full Report      ", " Short Report     ", " Condensed Report "}},
      {29,
       51,
       {" Check for Duplicates  ", " Sort the Data Base    ", " Reindex the Data Base ",
        " Program Information   ", " Dos Shell             ", " Zap the DataBase      "}},
  };
  for (size_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const facilities::ScreenBuffer& screen = t.terminal.at_wait(m);
    EXPECT_EQ(screen.RowText(1), "   Records       Reports       Utilities   " + std::string(37, ' '));
    const Menu& menu = menus[m];
    const int bottom = 3 + static_cast<int>(menu.rows.size());
    for (int row = 3; row < bottom; ++row) {
      EXPECT_EQ(screen.RowText(row, menu.left, menu.right), menu.rows[static_cast<size_t>(row - 3)])
          << screen.Dump();
    }
    // The frame closes under the last item.
    EXPECT_EQ(screen.get(bottom, menu.left).ch, 0xCD) << screen.Dump();
    EXPECT_EQ(screen.get(bottom, menu.left - 1).ch, 0xC8) << screen.Dump();
  }
}

// After a sort CD_ART still leads to the old record numbers: the print
// chooser lists every CD once, in the old numbering's sequence, and the
// row chosen prints the record it shows.
TEST(MainMenu, AfterASortThePrintChooserListsEveryCdOnceUntilAnAddRebuildsTheArtistOrder) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  t.catalogue.AddCd("ZAPPA", "APOSTROPHE", {}, 3);
  t.catalogue.AddCd("ABBA", "ARRIVAL", {}, 1);
  t.catalogue.AddCd("MILES", "KIND OF BLUE", {}, 2);
  ui::MenuTable table = MainMenuTable(t.ctx);
  EXPECT_TRUE(ActionFor(table, "Reindex the Data Base")());
  EXPECT_TRUE(ActionFor(table, "Sort the Data Base")());

  t.terminal.Type({facilities::keys::kDown, facilities::keys::kEnter});  // the second row
  EXPECT_TRUE(ActionFor(table, "Print A Record")());
  const facilities::ScreenBuffer& chooser = t.terminal.at_wait(0);
  std::vector<std::string> rows;
  for (int r = 0; r < facilities::kScreenRows; ++r) {
    for (const char* artist : {"ABBA", "MILES", "ZAPPA"}) {
      if (chooser.RowText(r).find(artist) != std::string::npos) rows.push_back(artist);
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"MILES", "ZAPPA", "ABBA"}));
  const std::string printed = t.printer.bytes();
  EXPECT_NE(printed.find("ZAPPA"), std::string::npos) << printed;
  EXPECT_NE(printed.find("APOSTROPHE"), std::string::npos);
  EXPECT_EQ(printed.find("MILES"), std::string::npos);
  EXPECT_EQ(printed.find("ABBA"), std::string::npos);

  // Adding a CD (Esc on the form stores an empty record, N ends) rebuilds
  // CD_ART: in artist order again.
  t.terminal.Type({facilities::keys::kEsc, 'N'});
  EXPECT_TRUE(ActionFor(table, "Add A Record")());
  EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART"),
            (std::vector<std::string>{"ABBA", "EMPTY RECORD", "MILES", "ZAPPA"}));
}

TEST(MainMenu, AfterAZapTheNextCdAddedIsOfferedNumberOne) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  t.catalogue.AddCd("ZAPPA", "APOSTROPHE", {}, 30);
  t.catalogue.AddCd("ABBA", "ARRIVAL", {}, 41);
  ui::MenuTable table = MainMenuTable(t.ctx);
  t.terminal.Type({'Y'});
  EXPECT_TRUE(ActionFor(table, "Zap the DataBase")());
  t.terminal.Type({facilities::keys::kEsc, 'N'});
  EXPECT_TRUE(ActionFor(table, "Add A Record")());
  ASSERT_EQ(t.catalogue.Count(), 1u);
  EXPECT_EQ(t.catalogue.Number(1, "CATALOG"), 1);
  EXPECT_EQ(t.catalogue.Column("ARTIST", "CD_ART"), (std::vector<std::string>{"EMPTY RECORD"}));
}

}  // namespace
}  // namespace app
