/*
 * Converts text between CP437 bytes and Unicode, using two glyph tables for the codes outside
 * printable ASCII and sorted tables for compositions, approximations and dropped characters. UTF-8
 * input is measured by its lead byte, decoded and then looked up. From there two paths part:
 * Utf8ToCp437 leaves out what has no code, while AppendClosestCp437 composes marks, falls back to
 * a closest form or "?" and counts what changed. The functions share constant tables and no
 * mutable state.
 */
#include "facilities/cp437.h"

#include <algorithm>
#include <array>

namespace facilities {
namespace {

// Codes 0-31 and 127-255; 32-126 are ASCII.
constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

// Indexed by code minus 0x7F, so the 129 entries end at 0xFF. Code 0x82 is entry 3, U+00E9.
constexpr std::array<char16_t, 129> kHigh = {
    0x2302,                                                          // 7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Rows must ascend by ch, because ClosestCp437Form searches them by halving. The codes end at a
// NUL, so a form cannot contain code 0.
struct Approximation {
  char32_t ch;
  const char* codes;
};
// Rows must ascend by base and then by mark, the order Composed searches in.
struct Composition {
  char32_t base;
  char32_t mark;
  char32_t composed;
};
// Both ends belong to the range. Ranges must ascend and not overlap, since IsDropped looks at a
// single candidate.
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "facilities/cp437_approximations.inc"

// Every code as a one-character string, for the forms of exact characters.
constexpr std::array<char, 256> kCodes = [] {
  std::array<char, 256> codes{};
  for (int i = 0; i < 256; ++i) codes[static_cast<size_t>(i)] = static_cast<char>(i);
  return codes;
}();

// The view points into the static table and so stays valid after the return. Its explicit length
// of 1 lets code 0 be a character too.
std::string_view CodeAsText(uint8_t code) { return {&kCodes[code], 1}; }

bool IsDropped(char32_t ch) {
  // Finds the first range that starts after ch; only the one before it can contain ch.
  auto at = std::upper_bound(std::begin(kDropped), std::end(kDropped), ch,
                             [](char32_t c, const CodeRange& range) { return c < range.first; });
  // The test against the beginning comes first, as there is no range before the first to look at.
  return at != std::begin(kDropped) && ch <= std::prev(at)->last;
}

// The character `base` and `mark` compose to, or nothing.
std::optional<char32_t> Composed(char32_t base, char32_t mark) {
  auto at = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), Composition{base, mark, 0},
                             [](const Composition& a, const Composition& b) {
                               return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                             });
  // The search gives the place where the pair would stand, so a hit must still be confirmed, and
  // the end must be ruled out before reading it.
  if (at == std::end(kCompositions) || at->base != base || at->mark != mark) return std::nullopt;
  return at->composed;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  if (code < 0x20) return kLow[code];
  if (code < 0x7F) return code;
  return kHigh[code - 0x7F];
}

std::optional<uint8_t> UnicodeToCp437(char32_t ch) {
  // Returning here makes U+0020 code 32, not the blank that stands for code 0 in kLow.
  if (ch < 0x80) return static_cast<uint8_t>(ch);
  // These look-alikes are not in the glyph tables, so the searches below would miss them.
  switch (ch) {
    case 0x03B2:
      return 0xE1;  // Greek small beta, drawn like sharp s
    case 0x03BC:
      return 0xE6;  // Greek small mu, the micro sign
    case 0x2126:
      return 0xEA;  // ohm sign, the Greek capital omega
    default:
      break;
  }
  // The glyphs of codes 1-31 and 127 count as well: a user who types a
  // heart gets 3.
  for (int code = 1; code < 0x20; ++code) {
    if (kLow[code] == ch) return static_cast<uint8_t>(code);
  }
  for (size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == ch) return static_cast<uint8_t>(0x7F + i);
  }
  return std::nullopt;
}

// Each byte after the first carries six bits. U+2500 becomes E2 94 80: 2 from the top four bits,
// then 0x14 and 0.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

char Cp437Upper(char ch) {
  // Plain char may be signed; as an unsigned byte, the accented codes compare as 0x80 and up.
  const auto code = static_cast<uint8_t>(ch);
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - 'a' + 'A');
  switch (code) {
    case 0x87:
      return static_cast<char>(0x80);  // ç Ç
    case 0x81:
      return static_cast<char>(0x9A);  // ü Ü
    case 0x82:
      return static_cast<char>(0x90);  // é É
    case 0x84:
      return static_cast<char>(0x8E);  // ä Ä
    case 0x86:
      return static_cast<char>(0x8F);  // å Å
    case 0x91:
      return static_cast<char>(0x92);  // æ Æ
    case 0x94:
      return static_cast<char>(0x99);  // ö Ö
    case 0xA4:
      return static_cast<char>(0xA5);  // ñ Ñ
    default:
      return ch;
  }
}

std::string Cp437UpperCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = Cp437Upper(ch);
  return out;
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  // Enough for ASCII; other glyphs take two or three bytes, so the string may still grow.
  out.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

// C0 and C1 could only begin overlong forms, and F5 and up would pass U+10FFFF. Sequences that go
// wrong in a later byte, such as E0 80 AF, are left to DecodeUtf8.
int Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<char32_t> DecodeUtf8(std::string_view sequence) {
  if (sequence.empty()) return std::nullopt;
  auto lead = static_cast<uint8_t>(sequence[0]);
  int length = Utf8SequenceLength(lead);
  if (length == 0 || static_cast<int>(sequence.size()) != length) return std::nullopt;
  if (length == 1) return lead;
  // The mask keeps the lead byte's payload: five bits for length 2, four for 3, three for 4. C3 A9
  // gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t ch = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    auto byte = static_cast<uint8_t>(sequence[static_cast<size_t>(i)]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    ch = (ch << 6) | (byte & 0x3F);
  }
  // Indexed by length. E0 80 AF decodes to 0x2F, below the 0x800 that three bytes require, and is
  // refused as overlong.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch < kSmallest[length] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
  return ch;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    int length = Utf8SequenceLength(static_cast<uint8_t>(utf8[i]));
    // Only one byte is skipped, even when the sequence runs past the end, so that ASCII after a
    // cut lead byte is still read.
    if (length == 0 || i + static_cast<size_t>(length) > utf8.size()) {
      ++i;
      continue;
    }
    auto ch = DecodeUtf8(utf8.substr(i, static_cast<size_t>(length)));
    if (!ch) {
      ++i;  // resynchronise on the next byte
      continue;
    }
    if (auto code = UnicodeToCp437(*ch)) out.push_back(static_cast<char>(*code));
    i += static_cast<size_t>(length);
  }
  return out;
}

Cp437Form ClosestCp437Form(char32_t ch) {
  if (ch < 0x80) return {Cp437Fit::kExact, CodeAsText(static_cast<uint8_t>(ch))};
  if (auto code = UnicodeToCp437(ch)) return {Cp437Fit::kExact, CodeAsText(*code)};
  auto at = std::lower_bound(std::begin(kApproximations), std::end(kApproximations), ch,
                             [](const Approximation& a, char32_t c) { return a.ch < c; });
  if (at != std::end(kApproximations) && at->ch == ch) {
    // An empty form (a soft hyphen, a zero-width space) leaves nothing.
    std::string_view codes = at->codes;
    return {codes.empty() ? Cp437Fit::kDropped : Cp437Fit::kApproximated, codes};
  }
  // Reached only without a code or a table row, so an approximation takes precedence over being
  // dropped.
  if (IsDropped(ch)) return {Cp437Fit::kDropped, {}};
  return {Cp437Fit::kNone, {}};
}

// Text and counts are added to, not reset, so calls can accumulate. Nothing is held across calls:
// a mark that opens utf8 does not compose with the end of out.
void AppendClosestCp437(std::string_view utf8, std::string& out, Cp437Counts& counts) {
  // A character is held back until what follows it is known, so that the
  // combining marks after it compose with it.
  char32_t held = 0;
  bool holding = false;
  bool marks_dropped = false;
  auto hold = [&](char32_t ch) {
    held = ch;
    holding = true;
  };
  auto flush = [&] {
    if (!holding) return;
    Cp437Form form = ClosestCp437Form(held);
    switch (form.fit) {
      case Cp437Fit::kExact:
        // The letter has its own code but lost a mark. Forms already approximated are counted once
        // below, whatever marks they lost.
        if (marks_dropped) ++counts.approximated;
        break;
      case Cp437Fit::kApproximated:
      case Cp437Fit::kDropped:
        ++counts.approximated;
        break;
      case Cp437Fit::kNone:
        ++counts.unstorable;
        form.codes = "?";
        break;
    }
    out.append(form.codes);
    holding = false;
    marks_dropped = false;
  };
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      // A run of ASCII is its own CP437; only its last letter is held, for
      // a mark after it.
      flush();
      size_t end = i + 1;
      while (end < utf8.size() && static_cast<uint8_t>(utf8[end]) < 0x80) ++end;
      // Of "abc", "ab" is written and "c" held; for a single letter this appends nothing.
      out.append(utf8.substr(i, end - 1 - i));
      hold(static_cast<uint8_t>(utf8[end - 1]));
      i = end;
      continue;
    }
    // A byte that cannot lead has length 0, so the loop below stops at once and C0 80 becomes two
    // stretches. E2 82 before a "B" is one stretch of two bytes.
    const size_t length = static_cast<size_t>(Utf8SequenceLength(lead));
    // A malformed stretch: the lead byte and the continuation bytes that
    // follow it, up to the length it announces.
    size_t end = i + 1;
    while (end < utf8.size() && end < i + length && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) ++end;
    std::optional<char32_t> ch;
    if (length != 0 && end == i + length) ch = DecodeUtf8(utf8.substr(i, length));
    i = end;
    if (!ch) {
      // The held character precedes the bad bytes, so it must be written before their "?".
      flush();
      out.push_back('?');
      ++counts.unstorable;
      ++counts.malformed;
      continue;
    }
    if (!IsDropped(*ch)) {
      flush();
      hold(*ch);
      continue;
    }
    if (!holding) {
      // Nothing becomes held, so each further mark in the row is counted as well.
      ++counts.unstorable;  // a mark with no letter before it
    } else if (auto composed = Composed(held, *ch)) {
      // The result stays held, so the next mark is tried against the composed character.
      held = *composed;
    } else {
      marks_dropped = true;
    }
  }
  // The last character is still held when the input ends; without this it would be lost.
  flush();
}

Cp437Text Utf8ToClosestCp437(std::string_view utf8) {
  Cp437Text result;
  // A first estimate: a form can be longer than its UTF-8, as © is two bytes and "(C)" three.
  result.text.reserve(utf8.size());
  AppendClosestCp437(utf8, result.text, result.counts);
  return result;
}

}  // namespace facilities
