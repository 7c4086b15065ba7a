/*
 * Lays values out as text by a template, checks single typed characters against template
 * positions, and reads a number back from text. Format chooses the formatter by the type the value
 * holds. IsEditable decides which template characters stand for input; Accept, FormatText and
 * FormatNumber all ask it, so they agree on which characters are literals. No state is kept
 * between calls.
 */
#include "toolkit/picture.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "facilities/cp437.h"
#include "store/format/number_text.h"

namespace toolkit::picture {

using facilities::Cp437Upper;
using facilities::Value;
namespace {

char Upper(char ch) { return Cp437Upper(ch); }

}  // namespace

bool IsEditable(char t) { return t == '9' || t == 'A' || t == 'X' || t == '!' || t == 'Y'; }

// Returns the character to store, which may differ from the typed one in case, or nothing when it
// is refused.
std::optional<char> Accept(char t, char typed, bool numeric) {
  unsigned char u = static_cast<unsigned char>(typed);
  if (!IsEditable(t)) return std::nullopt;
  // For a numeric field the kind of position no longer matters: 'A' takes a digit or a minus, and
  // 'X' refuses letters.
  if (numeric) {
    if (std::isdigit(u) || typed == '-') return typed;
    return std::nullopt;
  }
  switch (t) {
    case '9':
      if (std::isdigit(u)) return typed;
      return std::nullopt;
    case 'A':
      if (std::isalpha(u)) return typed;
      return std::nullopt;
    case 'X':
      return typed;
    case '!':
      return Upper(typed);
    case 'Y': {
      char up = Upper(typed);
      if (up == 'Y' || up == 'N') return up;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<size_t> DecimalPoint(std::string_view tmpl) {
  size_t point = tmpl.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  return point;
}

// Text and template share one index, so a text character under a literal is dropped: "ab1" in
// "!-9" gives "A-1".
std::string FormatText(std::string_view text, std::string_view tmpl) {
  if (tmpl.empty()) return std::string(text);
  std::string shown(tmpl.size(), ' ');
  for (size_t i = 0; i < tmpl.size(); ++i) {
    char t = tmpl[i];
    if (!IsEditable(t)) {
      shown[i] = t;
    } else if (i < text.size()) {
      shown[i] = (t == '!' || t == 'Y') ? Upper(text[i]) : text[i];
    }
  }
  return shown;
}

std::string FormatNumber(double number, std::string_view tmpl) {
  if (!std::isfinite(number)) number = 0;
  if (tmpl.empty()) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
  }
  std::optional<size_t> point = DecimalPoint(tmpl);
  size_t int_end = point.value_or(tmpl.size());
  int int_positions = 0, decimals = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (!IsEditable(tmpl[i])) continue;
    if (i < int_end) {
      ++int_positions;
    } else {
      ++decimals;
    }
  }
  std::string shown(tmpl);
  // Must run before any digit is placed, because a placed '9' would itself look editable. Literals
  // stay, so "999.99" becomes "***.**".
  auto overflow = [&] {
    for (char& ch : shown) {
      if (IsEditable(ch)) ch = '*';
    }
    return shown;
  };
  // The digits the table would store; a number beyond them does not fit.
  const std::optional<std::string> rounded = store::NumberDigits(number, decimals);
  if (!rounded) return overflow();
  const std::string& digits = *rounded;
  size_t dot = digits.find('.');
  std::string int_part = digits.substr(0, dot);
  std::string frac_part = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
  // Lets a template such as ".99" show a fraction; the lone zero would otherwise count as an
  // overflow.
  if (int_positions == 0 && int_part == "0") int_part.clear();

  if (static_cast<int>(int_part.size()) > int_positions) return overflow();
  // Integer digits from the right of the integer positions, decimals from
  // the left of the decimal positions.
  size_t next = int_part.size();
  // Literals are stepped over, so 1234 in "9,999" gives "1,234"; unused positions on the left turn
  // blank.
  for (size_t i = int_end; i-- > 0;) {
    if (!IsEditable(tmpl[i])) continue;
    shown[i] = next > 0 ? int_part[--next] : ' ';
  }
  size_t frac = 0;
  for (size_t i = int_end; i < tmpl.size(); ++i) {
    if (!IsEditable(tmpl[i])) continue;
    shown[i] = frac < frac_part.size() ? frac_part[frac++] : '0';
  }
  return shown;
}

std::string FormatLogical(bool logical, std::string_view tmpl) {
  // Only the first template character matters; the rest just sets the width, filled with blanks.
  char mark = (!tmpl.empty() && tmpl[0] == 'Y') ? (logical ? 'Y' : 'N') : (logical ? 'T' : 'F');
  std::string shown(1, mark);
  if (tmpl.size() > 1) shown.append(tmpl.size() - 1, ' ');
  return shown;
}

std::string Format(const Value& value, std::string_view tmpl) {
  if (const auto* text = std::get_if<std::string>(&value)) return FormatText(*text, tmpl);
  if (const auto* number = std::get_if<double>(&value)) return FormatNumber(*number, tmpl);
  return FormatLogical(std::get<bool>(value), tmpl);
}

// Drops what cannot belong to a number: "$1,234.50" gives 1234.5. A minus counts only before
// anything else is kept, and a second point is skipped, so "1.2.3" reads as 1.23.
double ParseNumber(std::string_view text) {
  std::string clean;
  bool any_digit = false;
  for (char ch : text) {
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      clean.push_back(ch);
      any_digit = true;
    } else if (ch == '-' && clean.empty()) {
      clean.push_back(ch);
    } else if (ch == '.' && clean.find('.') == std::string::npos) {
      clean.push_back(ch);
    }
  }
  if (!any_digit) return 0;
  return std::strtod(clean.c_str(), nullptr);
}

}  // namespace toolkit::picture
