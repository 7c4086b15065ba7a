#include "utils/program_info.h"

#include <gtest/gtest.h>

#include "facilities/keys.h"
#include "ui/action_context_testing.h"
#include "ui/logo.h"

namespace utils {
namespace {

// The information screen cell by cell: the logo rows 3 to 8 from column 15,
// "Version 3.10" at row 11, column 39, every other cell a blank, all in
// bright white on black.
TEST(ProgramInfo, ShowsTheLogoAndVersionAndNothingElse) {
  ui::testing::TestActions t;
  for (int r = 0; r < facilities::kScreenRows; ++r)
    for (int c = 0; c < facilities::kScreenCols; ++c) t.console.screen().Put(r, c, 'x', 0x4E);
  t.terminal.Type({'a'});
  ShowProgramInfo(t.ctx);
  ASSERT_EQ(t.terminal.waits(), 1u);
  const facilities::ScreenBuffer& shown = t.terminal.at_wait(0);

  std::vector<std::string> expected(facilities::kScreenRows, std::string(facilities::kScreenCols, ' '));
  for (int i = 0; i < ui::kLogoRows; ++i) expected[3 + i].replace(15, ui::kLogoWidth, ui::LogoRows()[i]);
  expected[11].replace(39, 12, "Version 3.10");
  for (int r = 0; r < facilities::kScreenRows; ++r) {
    for (int c = 0; c < facilities::kScreenCols; ++c) {
      ASSERT_EQ(shown.get(r, c), (facilities::Cell{static_cast<uint8_t>(expected[r][c]), 0x0F}))
          << "row " << r << " col " << c << "\n"
          << shown.Dump();
    }
  }
}

TEST(ProgramInfo, AnyKeyReturns) {
  for (int key : {facilities::keys::kEsc, facilities::keys::kEnter, int{'q'}, facilities::keys::kUp}) {
    SCOPED_TRACE(key);
    ui::testing::TestActions t;
    t.terminal.Type({key});
    ShowProgramInfo(t.ctx);
    EXPECT_EQ(t.terminal.keys_left(), 0u);
  }
}

}  // namespace
}  // namespace utils
