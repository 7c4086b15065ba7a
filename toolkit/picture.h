// Pictures: the templates through which WriteAt shows a value and a form
// entry lets the user type one.
//
// Each template character is one position: 9 a digit, A a letter, X any
// character, ! any character upper-cased, Y only Y or N (upper-cased). In a
// number's template the first "." is its decimal point. Every other
// character, unknown ones included, is a literal shown as it stands and
// never typed over. An empty template shows the value as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "facilities/value.h"

namespace toolkit::picture {

using facilities::Value;

// True for the template characters that the user types over.
bool IsEditable(char template_char);

// The character stored when `typed` is typed at a position of
// `template_char`, or nothing when the position refuses it. In a number's
// entry every editable position takes digits, and a minus sign.
std::optional<char> Accept(char template_char, char typed, bool numeric);

// The text shown for `value` through `tmpl`. Text keeps position for
// position (its width is the template's); a number is right-aligned with the
// template's decimals, or all "*" when it does not fit; a logical is "Y"/"N"
// under a "Y" template and "T"/"F" otherwise.
std::string Format(const Value& value, std::string_view tmpl);
std::string FormatText(std::string_view text, std::string_view tmpl);
std::string FormatNumber(double number, std::string_view tmpl);
std::string FormatLogical(bool logical, std::string_view tmpl);

// The number typed into an entry's text (blanks ignored, blank decimals 0;
// no digit at all is 0).
double ParseNumber(std::string_view text);

// The position of a number template's decimal point, if it has one.
std::optional<size_t> DecimalPoint(std::string_view tmpl);

}  // namespace toolkit::picture
