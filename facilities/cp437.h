// Code page 437, the character set of the screen buffer and of table text,
// and its Unicode equivalents: the full table of 256 glyphs (box drawings,
// the symbols of codes 1-31 and 127 included) and UTF-8 helpers for the
// terminal, which shows and reads Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace facilities {

// The Unicode character shown for a CP437 code. Code 0 shows as a blank
// (U+0020), code 255 as a no-break space (U+00A0).
char32_t Cp437ToUnicode(uint8_t code);

// The CP437 code of a Unicode character, or nothing when CP437 does not
// have it. ASCII maps to itself (controls included); a few look-alikes are
// accepted too (Greek small beta for 225, micro sign and Greek mu for 230).
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

// Table text in upper case: a to z, and the accented small letters that
// have a capital in CP437 (ç ü é ä å æ ö ñ: "björk" becomes "BJÖRK"). Letters
// whose capital CP437 lacks (â à ê ...) stay as they are.
char Cp437Upper(char ch);
std::string Cp437UpperCase(std::string_view text);

// Appends the UTF-8 form of `ch` (a Unicode scalar value) to `out`.
void AppendUtf8(std::string& out, char32_t ch);

// CP437 bytes as UTF-8 text, each byte through Cp437ToUnicode.
std::string Cp437ToUtf8(std::string_view cp437);

// UTF-8 text as CP437 bytes; characters CP437 does not have, and bytes that
// are not well-formed UTF-8, are dropped.
std::string Utf8ToCp437(std::string_view utf8);

// How CP437 holds a Unicode character.
enum class Cp437Fit {
  kExact,         // its own code
  kApproximated,  // its closest form: ř as r, Ł as L, œ as oe, … as ..., “ as "
  kDropped,       // a combining mark or an invisible format character: nothing
  kNone,          // no form at all (CJK, emoji)
};
struct Cp437Form {
  Cp437Fit fit = Cp437Fit::kNone;
  std::string_view codes;  // the CP437 codes stored for it (one to three)
};

// The closest CP437 form of a character: its own code where CP437 has it,
// otherwise what it decomposes to with the marks dropped, or the plain form
// of a typographic sign. The forms are generated from the Unicode Character
// Database (scripts/cp437-approximations.py) for the Latin, Greek,
// punctuation, letterlike and full-width blocks.
Cp437Form ClosestCp437Form(char32_t ch);

// What became of UTF-8 text stored as CP437, one count a character (a
// letter with the combining marks after it counts as one).
struct Cp437Counts {
  size_t approximated = 0;  // stored in a closest form, or a mark after it dropped
  size_t unstorable = 0;    // stored as "?" (no form), or a mark with no letter left out
  size_t malformed = 0;     // of those, stretches that are not well-formed UTF-8
};

// UTF-8 text appended to `out` as CP437, each character in its closest
// form: a letter followed by combining marks is composed where Unicode
// composes them (e and U+0301 is é), and the marks that do not compose are
// dropped; a character with no form is "?", and so is each stretch of bytes
// that is not well-formed UTF-8. Text that CP437 holds is stored byte for
// byte as Utf8ToCp437 stores it. Linear in the length of the text.
void AppendClosestCp437(std::string_view utf8, std::string& out, Cp437Counts& counts);

struct Cp437Text {
  std::string text;
  Cp437Counts counts;
};
Cp437Text Utf8ToClosestCp437(std::string_view utf8);

// The number of bytes of a UTF-8 sequence that starts with `lead`: 1 for
// ASCII, 2 to 4 for a valid lead byte, 0 for a byte that cannot start one.
int Utf8SequenceLength(uint8_t lead);

// Decodes one complete UTF-8 sequence; nothing when it is malformed,
// overlong, a surrogate or beyond U+10FFFF.
std::optional<char32_t> DecodeUtf8(std::string_view sequence);

}  // namespace facilities
