// Text folded for searching: table text (CP437) and what the user asks for
// (UTF-8) brought to one form in which letter case and accents no longer
// count, so that "bjork", "Björk" and "BJÖRK" are the same word and "dvorak"
// is found in DVOřáK.
//
// The folded form is CP437 bytes: letters in small ASCII (é, É, ê as e; ß as
// ss; æ as ae; the Greek capitals CP437 has as their small letters), other
// characters as they are, control codes, code 0 and the no-break space as a
// blank. UTF-8 is first stored as the table would store it
// (AppendClosestCp437: ř as r, œ as oe, "?" for a character with no form and
// for each stretch of bytes that is not UTF-8, combining marks dropped), so
// a letter CP437 lacks is found where the table holds it in its closest form
// and a character it cannot hold matches the "?" the table holds for it.
#pragma once

#include <string>
#include <string_view>

#include "facilities/cp437.h"

namespace facilities {

// Appends the folded form of CP437 text to `out`.
void AppendFoldedCp437(std::string_view cp437, std::string& out);
// Writes the folded form of CP437 text at `out`, which has room for twice
// as many bytes as the text has (a code folds to two at most); its end.
char* FoldCp437Into(std::string_view cp437, char* out);
std::string FoldCp437(std::string_view cp437);

// The folded form of UTF-8 text; `counts` (when given) tells what of it the
// table cannot hold, so that a caller can say so.
std::string FoldUtf8(std::string_view utf8, Cp437Counts* counts = nullptr);

// One word looked for in table text. The word is folded once; each text is
// folded into a buffer the search keeps, so that testing record after
// record allocates nothing once the buffer has grown to the longest text.
// An empty word is found in every text.
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view utf8_word);

  // True when `cp437`, folded, holds the word.
  bool FoundIn(std::string_view cp437);

  const std::string& word() const { return word_; }
  const Cp437Counts& counts() const { return counts_; }

 private:
  Cp437Counts counts_;  // before word_: the word's folding fills it
  std::string word_;
  std::string folded_;
};

}  // namespace facilities
