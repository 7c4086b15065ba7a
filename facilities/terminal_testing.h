// Test helper: the one scripted terminal every screen test runs on.
//
// Keys come from a script. By default the scripted user types each key only
// when the program waits for one; keys can also be typed ahead (already
// waiting) or arrive in a burst with the key before them. Every screen
// presented is kept, and the one shown at each wait for a key. An end
// request (SIGTERM) can be made to arrive at a chosen wait. A wait past the
// end of the script throws ScriptExhausted, so a test fails at once instead
// of hanging.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "facilities/terminal.h"

namespace facilities::testing {

// A test waited for a key that its script did not provide.
class ScriptExhausted : public std::logic_error {
 public:
  ScriptExhausted() : std::logic_error("waited for a key the script does not have") {}
};

class ScriptedTerminal final : public Terminal {
 public:
  ScriptedTerminal() = default;
  explicit ScriptedTerminal(std::vector<int> keys) { Type(keys); }

  // Adds keys to the script, each typed when the program waits.
  void Type(const std::vector<int>& keys) {
    for (int key : keys) script_.push_back({key, false});
  }
  void Type(std::initializer_list<int> keys) { Type(std::vector<int>(keys)); }
  // Adds the characters of `text`.
  void TypeText(std::string_view text) {
    for (unsigned char c : text) script_.push_back({c, false});
  }
  // Adds keys that arrive together with the key before them: once that key
  // has been read, these are already waiting.
  void Burst(std::initializer_list<int> keys) {
    for (int key : keys) script_.push_back({key, true});
  }
  // Every key of the script counts as typed ahead.
  void set_type_ahead(bool on) { type_ahead_ = on; }
  // At wait number `n` (0-based) an end request arrives instead of a key.
  void RequestEndAtWait(int n) { end_at_wait_ = n; }
  bool end_requested() const { return end_requested_; }

  void Present(const ScreenBuffer& screen) override { presented_.push_back(screen); }
  std::optional<int> ReadKey(bool wait) override {
    if (!wait) {
      if (script_.empty() || !(type_ahead_ || script_.front().with_previous)) return std::nullopt;
      return Next();
    }
    at_wait_.push_back(presented_.empty() ? ScreenBuffer() : presented_.back());
    abort_at_wait_.push_back(abort_enabled_);
    if (end_at_wait_ >= 0 && static_cast<int>(at_wait_.size()) > end_at_wait_) {
      end_requested_ = true;
      return std::nullopt;
    }
    if (script_.empty()) throw ScriptExhausted();
    return Next();
  }
  void SetAbortEnabled(bool enabled) override { abort_enabled_ = enabled; }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }

  size_t keys_left() const { return script_.size(); }
  bool abort_enabled() const { return abort_enabled_; }
  // Every screen presented, in order, and the last one.
  const std::vector<ScreenBuffer>& presented() const { return presented_; }
  const ScreenBuffer& last() const { return presented_.back(); }
  // The screen shown when the program waited for key number i (0-based),
  // and whether the abort request was on then.
  const ScreenBuffer& at_wait(size_t i) const { return at_wait_.at(i); }
  size_t waits() const { return at_wait_.size(); }
  bool abort_at_wait(size_t i) const { return abort_at_wait_.at(i); }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }

 private:
  struct Key {
    int code;
    bool with_previous;
  };
  int Next() {
    int code = script_.front().code;
    script_.pop_front();
    return code;
  }

  std::deque<Key> script_;
  bool type_ahead_ = false;
  int end_at_wait_ = -1;
  bool end_requested_ = false;
  bool abort_enabled_ = true;
  std::vector<ScreenBuffer> presented_;
  std::vector<ScreenBuffer> at_wait_;
  std::vector<bool> abort_at_wait_;
  int suspends_ = 0;
  int resumes_ = 0;
};

}  // namespace facilities::testing
