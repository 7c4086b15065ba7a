#include "facilities/command_shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "facilities/terminal_testing.h"

namespace facilities {
namespace {

TEST(CommandShell, ChoosesComspecThenShellThenBinSh) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {{{"COMSPEC", "/usr/bin/zsh"}, {"SHELL", "/bin/bash"}}, "/usr/bin/zsh"},
      {{{"SHELL", "/bin/bash"}}, "/bin/bash"},
      {{{"COMSPEC", ""}, {"SHELL", "/bin/bash"}}, "/bin/bash"},
      {{{"COMSPEC", ""}, {"SHELL", ""}}, "/bin/sh"},
      {{}, "/bin/sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto getenv = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ChooseInterpreter(getenv), c.expected);
  }
}

// Runs the host shell with COMSPEC set to `program`, the environment put
// back afterwards.
bool RunWithComspec(const char* program, testing::ScriptedTerminal& terminal) {
  const char* before = getenv("COMSPEC");
  std::string saved = before ? before : "";
  setenv("COMSPEC", program, 1);
  bool started = NewHostCommandShell()->RunInteractive(terminal);
  if (before) {
    setenv("COMSPEC", saved.c_str(), 1);
  } else {
    unsetenv("COMSPEC");
  }
  return started;
}

TEST(CommandShell, HandsTheTerminalOverAndTakesItBack) {
  testing::ScriptedTerminal terminal;
  EXPECT_TRUE(RunWithComspec("/bin/true", terminal));
  EXPECT_EQ(terminal.suspends(), 1);
  EXPECT_EQ(terminal.resumes(), 1);
}

TEST(CommandShell, AnInterpreterThatCannotBeStartedIsReported) {
  for (const char* program : {"/nonexistent/shell", "/etc/passwd"}) {
    SCOPED_TRACE(program);
    testing::ScriptedTerminal terminal;
    EXPECT_FALSE(RunWithComspec(program, terminal));
    EXPECT_EQ(terminal.suspends(), terminal.resumes());
  }
}

}  // namespace
}  // namespace facilities
