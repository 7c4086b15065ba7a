// Test helper: keys for the record form and the song pages, typed as a
// user would, and a look at the screens a flow showed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "facilities/keys.h"
#include "facilities/screen.h"
#include "facilities/terminal_testing.h"

namespace records::testing {

namespace k = facilities::keys;

// What is typed into the record form; an empty text is passed with Enter.
struct CdKeys {
  std::string artist, catalog, title, type, label, release, purchase, songs, price, format, dolby;
};

// Types `text` into an entry and leaves it: with Enter, unless the text
// fills the entry (then the form moves on by itself).
inline void Entry(facilities::testing::ScriptedTerminal& terminal, const std::string& text, size_t positions) {
  terminal.TypeText(text);
  if (text.size() < positions) terminal.Type({k::kEnter});
}

// The record form, entry by entry; Enter on the last entry ends it.
inline void TypeRecordForm(facilities::testing::ScriptedTerminal& terminal, const CdKeys& cd) {
  Entry(terminal, cd.artist, 41);
  Entry(terminal, cd.catalog, 10);
  Entry(terminal, cd.title, 41);
  Entry(terminal, cd.type, 21);
  Entry(terminal, cd.label, 41);
  Entry(terminal, cd.release, 5);
  Entry(terminal, cd.purchase, 6);
  Entry(terminal, cd.songs, 2);
  Entry(terminal, cd.price, 4);
  Entry(terminal, cd.format, 4);
  Entry(terminal, cd.dolby, 1);
}

// The song pages: for each song its title and a time typed with its point
// ("3.45"), which fills the entry.
inline void TypeSongs(facilities::testing::ScriptedTerminal& terminal,
                      const std::vector<std::pair<std::string, std::string>>& songs) {
  for (const auto& [title, time] : songs) {
    Entry(terminal, title, 41);
    terminal.TypeText(time);
  }
}

// The first screen presented on which row `row` holds `text` from column
// `col`; a blank screen when none did.
inline facilities::ScreenBuffer ScreenWith(const facilities::testing::ScriptedTerminal& terminal, int row, int col,
                                           const std::string& text) {
  for (const facilities::ScreenBuffer& screen : terminal.presented()) {
    if (screen.RowText(row, col, col + static_cast<int>(text.size()) - 1) == text) return screen;
  }
  return facilities::ScreenBuffer();
}

}  // namespace records::testing
