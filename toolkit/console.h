// Console: the screen buffer, the colours in force, and the keyboard, as
// every screen routine of DISCOTEL uses them.
//
// A Console sits on a Terminal, the host side: the real one renders the
// buffer with ncursesw and reads the keyboard; the scripted one of the tests
// (facilities/terminal_testing.h) plays a list of keys. The Console keeps the keys waiting in the
// keyboard buffer (which routines may replace), the last key read, and the
// keyboard abort request.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>

#include "facilities/screen.h"
#include "facilities/terminal.h"

namespace toolkit {

using facilities::ColourSet;
using facilities::ScreenBuffer;
using facilities::Terminal;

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

}  // namespace toolkit
