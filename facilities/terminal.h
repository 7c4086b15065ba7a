// Terminal: the host side of the screen. It shows a ScreenBuffer and
// reads the keyboard; the real one renders with ncursesw
// (facilities/terminal/ncurses_terminal.h), the scripted one of the tests
// (facilities/terminal_testing.h) plays a list of keys.
#pragma once

#include <optional>

#include "facilities/screen.h"

namespace facilities {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the buffer (cells and cursor). Called before every wait for a key.
  virtual void Present(const ScreenBuffer& screen) = 0;
  // The next key code. With wait false, returns nothing when no key is
  // waiting.
  virtual std::optional<int> ReadKey(bool wait) = 0;
  // The keyboard abort request (Ctrl+C) on or off.
  virtual void SetAbortEnabled(bool enabled) = 0;
  // Gives the terminal to another program (the command shell) and takes it
  // back; the next Present redraws everything.
  virtual void Suspend() {}
  virtual void Resume() {}
};

}  // namespace facilities
