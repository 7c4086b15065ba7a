/*
 * Runs the routine against a scripted shell, once starting normally and once refusing to start,
 * and checks what the terminal showed and how often it was handed over.
 */
#include "utils/shell.h"

#include <gtest/gtest.h>

#include "ui/action_context_testing.h"

namespace utils {
namespace {

TEST(Shell, ClearsTheScreenInBrightWhiteAndHandsTheTerminalOver) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  t.table.Open("CD");
  facilities::ScreenBuffer shown;
  // Taken while the shell runs, so it proves the cleared screen was presented before the handover.
  t.shell.set_during([&] { shown = t.terminal.presented().back(); });
  t.console.screen().Put(5, 5, 'x', 0x1E);
  RunShell(t.ctx);
  EXPECT_EQ(t.shell.runs(), 1);
  EXPECT_EQ(t.terminal.suspends(), 1);
  EXPECT_EQ(t.terminal.resumes(), 1);
  for (int r = 0; r < facilities::kScreenRows; ++r) {
    for (int c = 0; c < facilities::kScreenCols; ++c) {
      ASSERT_EQ(shown.get(r, c), (facilities::Cell{' ', 0x0F})) << r << "," << c;
    }
  }
  EXPECT_TRUE(t.table.is_open());  // open tables stay open across the shell
  EXPECT_EQ(t.terminal.waits(), 0u);
}

TEST(Shell, AnInterpreterThatCannotBeStartedReturnsAtOnce) {
  ui::testing::TestActions t;
  t.shell.set_can_start(false);
  RunShell(t.ctx);
  // The attempt counts as a run, but the terminal is not suspended for it.
  EXPECT_EQ(t.shell.runs(), 1);
  EXPECT_EQ(t.terminal.suspends(), 0);
  EXPECT_EQ(t.terminal.waits(), 0u);
}

}  // namespace
}  // namespace utils
