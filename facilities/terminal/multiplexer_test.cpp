/*
 * Checks the hint against a fake runner that records its calls, so tmux need not be installed, and
 * CommandOutput against real shell commands. Together they cover the limit on both sides, unusable
 * answers, failing commands and the time limit.
 */
#include "facilities/terminal/multiplexer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace facilities {
namespace {

TEST(TmuxEscapeTimeHint, OnlyASlowEscapeTimeInsideTmuxGetsAHint) {
  struct Case {
    const char* tmux;
    std::optional<std::string> answer;
    bool asked;
    bool hint;
  };
  // 100 and 101 stand on either side of the limit, which itself gives no hint.
  const Case cases[] = {
      {nullptr, "500\n", false, false},  // not inside tmux
      {"", "500\n", false, false},
      {"/tmp/tmux-0/default,123,0", "500\n", true, true},
      {"/tmp/tmux-0/default,123,0", "101\n", true, true},
      {"/tmp/tmux-0/default,123,0", "100\n", true, false},
      {"/tmp/tmux-0/default,123,0", "10\n", true, false},
      {"/tmp/tmux-0/default,123,0", "0", true, false},
      {"/tmp/tmux-0/default,123,0", "", true, false},
      {"/tmp/tmux-0/default,123,0", "invalid option: escape-time\n", true, false},
      {"/tmp/tmux-0/default,123,0", "-5\n", true, false},
      {"/tmp/tmux-0/default,123,0", std::nullopt, true, false},  // tmux failed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tmux ? c.tmux : "(unset)") + " / " + (c.answer ? *c.answer : "(failed)"));
    std::vector<std::vector<std::string>> calls;
    auto hint = TmuxEscapeTimeHint(c.tmux, [&](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      return c.answer;
    });
    if (c.asked) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], (std::vector<std::string>{"tmux", "show", "-sv", "escape-time"}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
    ASSERT_EQ(hint.has_value(), c.hint);
    if (c.hint) {
      std::string value = c.answer->substr(0, c.answer->find('\n'));
      EXPECT_NE(hint->find(value + " ms"), std::string::npos) << *hint;
      EXPECT_NE(hint->find("set -sg escape-time 10"), std::string::npos) << *hint;
      // 10 is the length of the prefix; with "500" the hint has 67 characters, 77 in all.
      EXPECT_LE(hint->size() + 10, 79u) << "one line after \"discotel: \"";
    }
  }
}

TEST(CommandOutput, GivesTheStandardOutputOfACommandThatSucceeds) {
  EXPECT_EQ(CommandOutput({"sh", "-c", "echo 42; echo noise >&2"}), "42\n");
  // Its input is empty, not the caller's terminal.
  EXPECT_EQ(CommandOutput({"sh", "-c", "cat; echo done"}), "done\n");
  // The 42 was printed and read, but status 3 discards it.
  EXPECT_EQ(CommandOutput({"sh", "-c", "echo 42; exit 3"}), std::nullopt);
  EXPECT_EQ(CommandOutput({"discotel-no-such-program"}), std::nullopt);
  EXPECT_EQ(CommandOutput({}), std::nullopt);
}

TEST(CommandOutput, ACommandThatHangsIsKilledAtTheTimeLimit) {
  auto start = std::chrono::steady_clock::now();
  // exec puts sleep in the shell's own process, so the kill reaches it and no child is left
  // running. The "1" already read is not returned.
  EXPECT_EQ(CommandOutput({"sh", "-c", "echo 1; exec sleep 20"}, 200), std::nullopt);
  // Far above the 200 ms limit for slow machines, yet far below the 20 s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace facilities
