// Code page 437, the character set of the screen buffer and of table text,
// and its Unicode equivalents: the full table of 256 glyphs (box drawings,
// the symbols of codes 1-31 and 127 included) and UTF-8 helpers for the
// terminal, which shows and reads Unicode.
#pragma once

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

// The number of bytes of a UTF-8 sequence that starts with `lead`: 1 for
// ASCII, 2 to 4 for a valid lead byte, 0 for a byte that cannot start one.
int Utf8SequenceLength(uint8_t lead);

// Decodes one complete UTF-8 sequence; nothing when it is malformed,
// overlong, a surrogate or beyond U+10FFFF.
std::optional<char32_t> DecodeUtf8(std::string_view sequence);

}  // namespace facilities
