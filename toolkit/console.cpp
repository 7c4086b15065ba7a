#include "toolkit/console.h"

namespace toolkit {

int Console::WaitKey() {
  if (!waiting_.empty()) {
    last_key_ = waiting_.front();
    waiting_.pop_front();
    return last_key_;
  }
  terminal_.Present(screen_);
  last_key_ = *terminal_.ReadKey(true);
  return last_key_;
}

bool Console::KeyWaiting() {
  if (!waiting_.empty()) return true;
  if (auto key = terminal_.ReadKey(false)) {
    waiting_.push_back(*key);
    return true;
  }
  return false;
}

void Console::ReplaceWaitingKeys(std::initializer_list<int> keys) {
  // Keys already typed at the terminal are waiting too: take them in first
  // so that they are replaced as well.
  while (auto key = terminal_.ReadKey(false)) waiting_.push_back(*key);
  waiting_.assign(keys.begin(), keys.end());
}

bool Console::SetAbortEnabled(bool enabled) {
  bool before = abort_enabled_;
  abort_enabled_ = enabled;
  terminal_.SetAbortEnabled(enabled);
  return before;
}

}  // namespace toolkit
