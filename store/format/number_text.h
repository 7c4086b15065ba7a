// A numeric field's text: the one way a number becomes the digits a table
// stores, a key orders, a screen, a printout or an export shows.
//
// The rule is the table's: the value times ten to the decimals is rounded
// half away from zero to a whole number of the last decimal's units, and
// those units are written exactly. So 0.125 at two decimals is "0.13" and
// -0.125 is "-0.13"; a value whose units round to zero has no sign. A value
// that is not exactly representable rounds as its double does: 0.145 is
// held as 0.14499999999999999, times 100 is 14.499999999999998, so "0.14".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace store {

// Room for the digits of any number NumberDigits writes.
inline constexpr size_t kMaxNumberDigits = 48;

// The digits of `value` with `decimals` places ("-3.45", "12"), no blanks,
// into `out`; their number, or 0 when the value is not finite, the decimals
// lie outside 0..24, or the value has 18 or more digits of units (more
// than the table stores).
size_t NumberDigits(double value, int decimals, char (&out)[kMaxNumberDigits]);

// The same digits as a string, or nothing.
std::optional<std::string> NumberDigits(double value, int decimals);

// The digits right-aligned in `width` ("  74.25"), or nothing when they do
// not fit or there are none.
std::optional<std::string> NumberInWidth(double value, int width, int decimals);

}  // namespace store
