#include "facilities/text_fold.h"

#include <array>
#include <cstring>

namespace facilities {
namespace {

// The folded form of one CP437 code: one or two bytes.
struct Folded {
  uint8_t length = 1;
  char bytes[2] = {0, 0};
};

constexpr std::array<Folded, 256> kFolded = [] {
  std::array<Folded, 256> table{};
  auto set = [&table](int code, const char* to) {
    Folded& f = table[static_cast<size_t>(code)];
    f.length = to[1] == '\0' ? 1 : 2;
    f.bytes[0] = to[0];
    f.bytes[1] = to[1];
  };
  for (int code = 0; code < 256; ++code) {
    table[static_cast<size_t>(code)] = Folded{1, {static_cast<char>(code), 0}};
  }
  // Control codes (and the no-break space) are blanks to a search: a tab
  // in a query separates as a blank does.
  for (int code = 0; code < 0x20; ++code) set(code, " ");
  set(0x7F, " ");
  set(0xFF, " ");
  for (int code = 'A'; code <= 'Z'; ++code) {
    table[static_cast<size_t>(code)].bytes[0] = static_cast<char>(code + 32);
  }
  // The accented letters of CP437, by code from 0x80:
  // Ç ü é â ä à å ç ê ë è ï î ì Ä Å, then É æ Æ ô ö ò û ù ÿ Ö Ü.
  constexpr const char* kLetters[] = {
      "c", "u",  "e",  "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "a", "a",  // 80
      "e", "ae", "ae", "o", "o", "o", "u", "u", "y", "o", "u",                           // 90
  };
  for (size_t i = 0; i < std::size(kLetters); ++i) set(0x80 + static_cast<int>(i), kLetters[i]);
  constexpr const char* kMore[] = {"a", "i", "o", "u", "n", "n"};  // A0 á í ó ú ñ Ñ
  for (size_t i = 0; i < std::size(kMore); ++i) set(0xA0 + static_cast<int>(i), kMore[i]);
  set(0xE1, "ss");    // ß
  set(0xE4, "\xE5");  // Σ as σ
  set(0xE8, "\xED");  // Φ as φ
  return table;
}();

}  // namespace

void AppendFoldedCp437(std::string_view cp437, std::string& out) {
  for (char c : cp437) {
    const Folded& f = kFolded[static_cast<uint8_t>(c)];
    out.push_back(f.bytes[0]);
    if (f.length == 2) out.push_back(f.bytes[1]);
  }
}

char* FoldCp437Into(std::string_view cp437, char* out) {
  for (char c : cp437) {
    // Nearly every code folds to one byte: the branch is foreseen, and the
    // next write does not wait for the length to be loaded.
    const Folded& f = kFolded[static_cast<uint8_t>(c)];
    if (f.length == 1) {
      *out++ = f.bytes[0];
    } else {
      out[0] = f.bytes[0];
      out[1] = f.bytes[1];
      out += 2;
    }
  }
  return out;
}

std::string FoldCp437(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  AppendFoldedCp437(cp437, out);
  return out;
}

std::string FoldUtf8(std::string_view utf8, Cp437Counts* counts) {
  Cp437Counts ignored;
  std::string cp437;
  cp437.reserve(utf8.size());
  AppendClosestCp437(utf8, cp437, counts ? *counts : ignored);
  return FoldCp437(cp437);
}

FoldedSearch::FoldedSearch(std::string_view utf8_word) : counts_(), word_(FoldUtf8(utf8_word, &counts_)) {}

bool FoldedSearch::FoundIn(std::string_view cp437) {
  if (word_.empty()) return true;
  if (cp437.size() * 2 < word_.size()) return false;  // a code folds to two bytes at most
  // The buffer only grows, so that a search over many rows allocates once.
  if (folded_.size() < 2 * cp437.size()) folded_.resize(2 * cp437.size());
  const char* end = FoldCp437Into(cp437, folded_.data());
  return memmem(folded_.data(), static_cast<size_t>(end - folded_.data()), word_.data(), word_.size()) !=
         nullptr;
}

}  // namespace facilities
