/*
 * Number text is built by scaling the value to a whole count of last-place units and setting sign,
 * point and zeros around its digits. The buffer form of NumberDigits does this work. The string
 * form and NumberInWidth call it on a local buffer and turn its 0 into nullopt.
 */
#include "store/format/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace store {

namespace {

// The powers of ten a double holds exactly.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

size_t NumberDigits(double value, int decimals, char (&out)[kMaxNumberDigits]) {
  if (decimals < 0 || decimals > 24) return 0;
  const double scale = decimals < static_cast<int>(std::size(kPowersOfTen)) ? kPowersOfTen[decimals]
                                                                            : std::pow(10.0, decimals);
  double scaled = std::round(value * scale);
  // Checked before the cast, because converting a NaN, an infinity or a value beyond long long is
  // undefined; below 1e18 the negation cannot overflow either.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e18) return 0;
  long long units = static_cast<long long>(scaled);
  unsigned long long magnitude = static_cast<unsigned long long>(units < 0 ? -units : units);
  char digits[24];
  size_t count = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  const size_t places = static_cast<size_t>(decimals);
  size_t n = 0;
  if (units < 0) out[n++] = '-';
  if (places > 0) {
    // At 2 decimals, 345 units split into "3" and "45"; 5 units have no whole part, so "0.", one
    // filler zero and "5" give "0.05".
    const size_t whole = count > places ? count - places : 0;
    if (whole == 0) out[n++] = '0';
    std::memcpy(out + n, digits, whole);
    n += whole;
    out[n++] = '.';
    for (size_t zeros = count < places ? places - count : 0; zeros > 0; --zeros) out[n++] = '0';
    std::memcpy(out + n, digits + whole, count - whole);
    n += count - whole;
  } else {
    std::memcpy(out + n, digits, count);
    n += count;
  }
  return n;
}

std::optional<std::string> NumberDigits(double value, int decimals) {
  char digits[kMaxNumberDigits];
  const size_t n = NumberDigits(value, decimals, digits);
  if (n == 0) return std::nullopt;
  return std::string(digits, n);
}

std::optional<std::string> NumberInWidth(double value, int width, int decimals) {
  char digits[kMaxNumberDigits];
  const size_t n = NumberDigits(value, decimals, digits);
  // A negative width must be refused before the cast, which would make it huge.
  if (n == 0 || width < 0 || n > static_cast<size_t>(width)) return std::nullopt;
  std::string text(static_cast<size_t>(width) - n, ' ');
  text.append(digits, n);
  return text;
}

}  // namespace store
