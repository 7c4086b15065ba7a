// DISCOTEL: a catalogue of a personal audio-CD collection. For now the
// program takes the terminal, shows its intro screen, waits for one key and
// gives the terminal back.
#include <cstdio>
#include <exception>

#include "facilities/colour.h"
#include "facilities/draw.h"
#include "facilities/terminal/ncurses_terminal.h"
#include "ui/logo.h"

namespace {

void ShowIntro(facilities::Console& console) {
  facilities::SET_COLOURS(console, "W/N");
  facilities::CLEAR_AREA(console);
  console.screen().SetCursor(0, 0);
  facilities::SET_COLOURS(console, "rb/n");
  ui::DrawLogo(console, 3, 14);
  facilities::SET_COLOURS(console, "gr+/n");
  facilities::SAY_AT(console, 10, 14, "    The Easy Way to Catalog those Audio CD's      ");
  facilities::SET_COLOURS(console, "G/N");
  facilities::SAY_AT(console, 14, 14, "                 Version 3.10");
  facilities::SET_COLOURS(console, "W+/n");
  facilities::SAY_AT(console, 20, 14, "           Press Any Key to Continue");
}

}  // namespace

int main() {
  try {
    facilities::NcursesTerminal terminal;
    facilities::Console console(terminal);
    ShowIntro(console);
    console.WaitKey();
  } catch (const std::exception& error) {
    facilities::RestoreTerminal();
    std::fprintf(stderr, "discotel: %s\n", error.what());
    return 2;
  }
  return 0;
}
