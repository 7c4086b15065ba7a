// Test helper: keys for the record form and the song pages, typed as a
// user would, and a look at the screens a flow showed.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "facilities/keys.h"
#include "facilities/screen.h"
#include "facilities/terminal_testing.h"
#include "records/record_form.h"
#include "toolkit/console.h"
#include "toolkit/form.h"
#include "toolkit/picture.h"

namespace records::testing {

namespace k = facilities::keys;

// What is typed into the record form, in the order of its entries; an
// empty text is passed with Enter.
struct CdKeys {
  std::string artist, catalog, title, type, label, release, purchase, songs, price, format, dolby;
};

// Types `text` into an entry and leaves it: with Enter, unless the text
// fills the entry (then the form moves on by itself).
inline void Entry(facilities::testing::ScriptedTerminal& terminal, const std::string& text,
                  size_t positions) {
  terminal.TypeText(text);
  if (text.size() < positions) terminal.Type({k::kEnter});
}

// The positions the user types over in each entry of the record form, as
// the form lays its entries out.
inline std::vector<size_t> RecordFormPositions() {
  facilities::testing::ScriptedTerminal terminal;
  toolkit::Console console(terminal);
  toolkit::GetList getlist;
  RecordValues values;
  LayOutRecordForm(console, getlist, values);
  std::vector<size_t> positions;
  for (const toolkit::FormEntry& entry : getlist.entries) {
    positions.push_back(static_cast<size_t>(
        std::count_if(entry.picture.begin(), entry.picture.end(), toolkit::picture::IsEditable)));
  }
  toolkit::DropForm(getlist);
  return positions;
}

// The record form, entry by entry; Enter on the last entry ends it.
inline void TypeRecordForm(facilities::testing::ScriptedTerminal& terminal, const CdKeys& cd) {
  static const std::vector<size_t> positions = RecordFormPositions();
  const std::string* texts[kRecordEntries] = {&cd.artist, &cd.catalog, &cd.title,    &cd.type,
                                              &cd.label,  &cd.release, &cd.purchase, &cd.songs,
                                              &cd.price,  &cd.format,  &cd.dolby};
  for (int entry = 0; entry < kRecordEntries; ++entry) {
    Entry(terminal, *texts[entry], positions[static_cast<size_t>(entry)]);
  }
}

// The song pages: for each song its title (an entry as long as the CD's
// title) and a time typed with its point ("3.45"), which fills the entry.
inline void TypeSongs(facilities::testing::ScriptedTerminal& terminal,
                      const std::vector<std::pair<std::string, std::string>>& songs) {
  static const size_t title_positions = RecordFormPositions()[kTitle];
  for (const auto& [title, time] : songs) {
    Entry(terminal, title, title_positions);
    terminal.TypeText(time);
  }
}

// The first screen presented on which row `row` holds `text` from column
// `col`; a blank screen when none did.
inline facilities::ScreenBuffer ScreenWith(const facilities::testing::ScriptedTerminal& terminal, int row,
                                           int col, const std::string& text) {
  for (const facilities::ScreenBuffer& screen : terminal.presented()) {
    if (screen.RowText(row, col, col + static_cast<int>(text.size()) - 1) == text) return screen;
  }
  return facilities::ScreenBuffer();
}

}  // namespace records::testing
