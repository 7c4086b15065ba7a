// Drawing the screen buffer with ncurses: the colour pairs, the cells
// that changed since the last draw, and the notice shown while the
// terminal is too small.
#include "facilities/terminal/ncurses_terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "facilities/cp437.h"
#include "facilities/terminal/terminal_signals.h"

namespace facilities {
namespace {

// PC colour numbers 0-7 (blue 1, red 4) as ANSI colour numbers (blue 4,
// red 1).
constexpr short kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

using terminal_signals::g_curses_active;
using terminal_signals::g_winch;

void NcursesTerminal::StartColours() {
  // NO_COLOR set to anything but nothing: no colours, as on a terminal
  // without them.
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && *no_colour != '\0') return;
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      colours_ = 16;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
          init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(kPcToAnsi[fg & 7] + (fg & 8)),
                    kPcToAnsi[bg]);
        }
      }
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
      // 63 pairs for 64 colour pairs: a character in its own background's
      // colour cannot be seen, so those cells need only their background;
      // pair 63 is black on black.
      colours_ = 8;
      for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 8; ++fg) {
          if (fg != bg) init_pair(static_cast<short>(bg * 8 + fg), kPcToAnsi[fg], kPcToAnsi[bg]);
        }
      }
      init_pair(63, COLOR_BLACK, COLOR_BLACK);
    }
  }
}

void NcursesTerminal::Present(const ScreenBuffer& screen) {
  wanted_ = screen;
  have_wanted_ = true;
  if (!g_curses_active) return;  // suspended or restored: shown on Resume
  if (g_winch) {
    HandleResize();  // draws
    return;
  }
  if (too_small_) return;  // the notice stays until the terminal is larger
  Draw();
}

void NcursesTerminal::Draw() {
  attr_t attrs = A_NORMAL;
  short pair = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenCols; ++col) {
      Cell cell = wanted_.get(row, col);
      if (drawn_valid_ && drawn_.get(row, col) == cell) continue;
      int fg = cell.attr & 0x0F;
      int bg = (cell.attr >> 4) & 0x07;  // the blink bit is not shown
      char32_t ch = Cp437ToUnicode(cell.ch);
      if (colours_ == 16) {
        attrs = A_NORMAL;
        pair = static_cast<short>(1 + bg * 16 + fg);
      } else if (colours_ == 8) {
        attrs = (fg & 8) ? A_BOLD : A_NORMAL;
        int fg7 = fg & 7;
        if (fg7 != bg) {
          pair = static_cast<short>(bg * 8 + fg7);
        } else if (bg == 0) {
          pair = 63;  // black on black; bold black shows dark grey
          if (!(fg & 8)) ch = U' ';
        } else {
          pair = static_cast<short>(bg * 8);  // only the background shows
          ch = U' ';
          attrs = A_NORMAL;
        }
      } else {
        // No colours: the highlight alone is reverse video, bright text
        // bold; nothing else tells cells apart.
        attrs = (cell.highlight ? A_REVERSE : A_NORMAL) | ((fg & 8) ? A_BOLD : A_NORMAL);
        pair = 0;
      }
      wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
      cchar_t glyph;
      setcchar(&glyph, text, attrs, pair, nullptr);
      // The bottom-right cell is written although the cursor cannot move
      // past it: mvwadd_wch reports that, and it is no fault.
      mvwadd_wch(stdscr, row, col, &glyph);
    }
  }
  drawn_ = wanted_;
  drawn_valid_ = true;
  int visible = wanted_.cursor_visible() ? 1 : 0;
  if (visible != cursor_state_) {
    curs_set(visible);
    cursor_state_ = visible;
  }
  wmove(stdscr, wanted_.cursor_row(), wanted_.cursor_col());
  wnoutrefresh(stdscr);
  doupdate();
}

void NcursesTerminal::DrawNotice() {
  const std::string lines[] = {
      "DISCOTEL needs a terminal of at least 80 x 25 (columns x rows).",
      "This one is " + std::to_string(cols_) + " x " + std::to_string(rows_) + ".",
      "Make it larger to go on, or press Ctrl+C to quit.",
  };
  attr_t attrs = A_NORMAL;
  short pair = colours_ == 16 ? static_cast<short>(1 + 7) : colours_ == 8 ? 7 : 0;  // white on black
  wattr_set(stdscr, attrs, pair, nullptr);
  wbkgdset(stdscr, static_cast<chtype>(' ') | COLOR_PAIR(pair));
  werase(stdscr);
  for (int i = 0; i < 3 && i < rows_; ++i) {
    mvwaddnstr(stdscr, i, 0, lines[i].c_str(), cols_);
  }
  wmove(stdscr, std::min(3, rows_ - 1), 0);
  wnoutrefresh(stdscr);
  doupdate();
  drawn_valid_ = false;  // everything again once the terminal is large enough
}

}  // namespace facilities
