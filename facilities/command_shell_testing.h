// Test helper: a CommandShell that starts nothing; it counts its runs,
// checks that the terminal was handed over, and answers as the test says.
#pragma once

#include "facilities/command_shell.h"

namespace facilities::testing {

class MemoryCommandShell final : public CommandShell {
 public:
  bool RunInteractive(Terminal& terminal) override {
    ++runs_;
    if (!can_start_) return false;
    terminal.Suspend();
    if (during_) during_();
    terminal.Resume();
    return true;
  }
  // When false, the interpreter "cannot be started".
  void set_can_start(bool can_start) { can_start_ = can_start; }
  // Run while the interpreter "runs".
  void set_during(std::function<void()> during) { during_ = std::move(during); }
  int runs() const { return runs_; }

 private:
  bool can_start_ = true;
  int runs_ = 0;
  std::function<void()> during_;
};

}  // namespace facilities::testing
