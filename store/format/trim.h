// Text without the characters that pad it at its ends.
#pragma once

#include <string_view>

namespace store {

// What pads a field's text: blanks, and the NULs another program may fill
// a field with.
inline constexpr std::string_view kFieldFill{" \0", 2};
// Blanks and tabs, around the words of a setting or an imported value.
inline constexpr std::string_view kBlanksAndTabs = " \t";
// Every white-space character, around an index key.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// `text` without the characters of `padding` at its end, or at both ends.
std::string_view TrimRight(std::string_view text, std::string_view padding = " ");
std::string_view Trim(std::string_view text, std::string_view padding = " ");

}  // namespace store
