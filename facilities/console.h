// Console: the screen buffer, the colours in force, and the keyboard, as
// every screen routine of DISCOTEL uses them.
//
// A Console sits on a Terminal, the host side: the real one renders the
// buffer with ncursesw and reads the keyboard; the memory one (tests) plays
// a scripted list of keys. The Console keeps the keys waiting in the
// keyboard buffer (which routines may replace), the last key read, and the
// keyboard abort request.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

#include "facilities/screen.h"

namespace facilities {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the buffer (cells and cursor). Called before every wait for a key.
  virtual void Present(const ScreenBuffer& screen) = 0;
  // The next key code. With wait false, returns nothing when no key is
  // waiting. The memory terminal throws ScriptExhausted when a routine waits
  // for a key its script does not have.
  virtual std::optional<int> ReadKey(bool wait) = 0;
  // The keyboard abort request (Ctrl+C) on or off.
  virtual void SetAbortEnabled(bool enabled) = 0;
  // Gives the terminal to another program (the command shell) and takes it
  // back; the next Present redraws everything.
  virtual void Suspend() {}
  virtual void Resume() {}
};

// A test waited for a key that its script did not provide.
class ScriptExhausted : public std::logic_error {
 public:
  ScriptExhausted() : std::logic_error("waited for a key the script does not have") {}
};

// A Terminal for tests: keys come from a script, one for each wait (the
// scripted user never types ahead); every Present is counted and the last
// presented buffer kept.
class MemoryTerminal final : public Terminal {
 public:
  explicit MemoryTerminal(std::vector<int> keys = {}) : keys_(keys.begin(), keys.end()) {}
  void Present(const ScreenBuffer& screen) override {
    presented_ = screen;
    ++presents_;
  }
  std::optional<int> ReadKey(bool wait) override;
  void SetAbortEnabled(bool enabled) override { abort_enabled_ = enabled; }

  void AddKeys(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  size_t keys_left() const { return keys_.size(); }
  bool abort_enabled() const { return abort_enabled_; }
  const ScreenBuffer& presented() const { return presented_; }
  int presents() const { return presents_; }

 private:
  std::deque<int> keys_;
  ScreenBuffer presented_;
  int presents_ = 0;
  bool abort_enabled_ = true;
};

// The form settings, fixed once at start-up for the whole run. With the
// bell on, filling an entry's last position rings `ring` (when set); with
// confirm off it also moves on as Enter would. Insert mode is toggled by
// Ins and kept from one form to the next.
struct FormSettings {
  bool bell = false;
  bool confirm = false;
  bool insert = false;
  std::function<void()> ring;
};

class Console {
 public:
  explicit Console(Terminal& terminal) : terminal_(terminal) {}

  ScreenBuffer& screen() { return screen_; }
  const ScreenBuffer& screen() const { return screen_; }
  ColourSet& colours() { return colours_; }
  // The settings every form run on this console follows.
  FormSettings& form_settings() { return form_settings_; }
  Terminal& terminal() { return terminal_; }

  // WAIT_KEY: the next key, from the keys waiting in the buffer first; the
  // screen is shown before the wait. The key becomes the last key.
  int WaitKey();
  // LAST_KEY_CODE: the last key read (0 before any).
  int LastKey() const { return last_key_; }
  // True when a key is waiting (in the buffer or at the terminal).
  bool KeyWaiting();
  // Replaces the keys waiting in the keyboard buffer by `keys`.
  void ReplaceWaitingKeys(std::initializer_list<int> keys);
  // Puts `key` back in front of the keys waiting, so that the next WaitKey
  // reads it again; keys already typed after it stay waiting behind it.
  void PutBackKey(int key) { waiting_.push_front(key); }
  // Shows the screen now, without waiting.
  void Refresh() { terminal_.Present(screen_); }

  // The keyboard abort request; Set returns the setting before.
  bool abort_enabled() const { return abort_enabled_; }
  bool SetAbortEnabled(bool enabled);

 private:
  Terminal& terminal_;
  ScreenBuffer screen_;
  ColourSet colours_;
  FormSettings form_settings_;
  std::deque<int> waiting_;
  int last_key_ = 0;
  bool abort_enabled_ = true;
};

}  // namespace facilities
