#include "facilities/command_shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST(CommandShell, AnInterpreterThatCannotBeStartedReturnsWithoutTakingTheTerminal) {
  for (const char* program : {"/nonexistent/shell", "/etc/passwd", "/tmp", "no-such-shell-anywhere"}) {
    SCOPED_TRACE(program);
    testing::ScriptedTerminal terminal;
    EXPECT_FALSE(RunWithComspec(program, terminal));
    EXPECT_EQ(terminal.suspends(), 0);
    EXPECT_EQ(terminal.resumes(), 0);
  }
}

TEST(CommandShell, FindsAProgramByPathOrInTheSearchPath) {
  EXPECT_EQ(FindProgram("/bin/sh", nullptr), "/bin/sh");
  EXPECT_EQ(FindProgram("sh", "/nonexistent:/bin"), "/bin/sh");
  EXPECT_EQ(FindProgram("sh", "/nonexistent"), "");
  EXPECT_EQ(FindProgram("sh", nullptr), "");
  EXPECT_EQ(FindProgram("/etc/passwd", nullptr), "");  // not executable
  EXPECT_EQ(FindProgram("/bin", nullptr), "");         // a folder
  EXPECT_EQ(FindProgram("", "/bin"), "");
}

// A script as the interpreter, in a fresh folder; returns what it wrote.
class ScriptShell : public ::testing::Test {
 protected:
  ScriptShell() {
    char dir[] = "/tmp/discotel-shell-XXXXXX";
    dir_ = mkdtemp(dir);
  }
  ~ScriptShell() override { std::filesystem::remove_all(dir_); }
  // Writes `body` as an executable sh script and runs it as the shell.
  bool Run(const std::string& body) {
    std::string script = dir_ + "/shell.sh";
    std::ofstream(script) << "#!/bin/sh\ncd " << dir_ << "\n" << body;
    chmod(script.c_str(), 0755);
    return RunWithComspec(script.c_str(), terminal_);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::string text;
    std::getline(in, text);
    return text;
  }
  std::string dir_;
  testing::ScriptedTerminal terminal_;
};

TEST_F(ScriptShell, RunsInAProcessGroupOfItsOwn) {
  ASSERT_TRUE(Run("echo $$ > pid; cut -d' ' -f5 /proc/$$/stat > pgrp\n"));
  EXPECT_EQ(Read("pgrp"), Read("pid"));
  EXPECT_NE(Read("pgrp"), std::to_string(getpgrp()));
  EXPECT_EQ(terminal_.suspends(), 1);
  EXPECT_EQ(terminal_.resumes(), 1);
}

// A stopped interpreter (Ctrl+Z in a program without job control) used
// to leave this program waiting for ever; it is made to go on.
TEST_F(ScriptShell, AStoppedInterpreterGoesOn) {
  ASSERT_TRUE(Run("kill -STOP $$\necho resumed > done\n"));
  EXPECT_EQ(Read("done"), "resumed");
}

}  // namespace
}  // namespace facilities
