#include "toolkit/colour.h"

#include <array>
#include <cctype>
#include <optional>

#include "store/format/trim.h"

namespace toolkit {

using facilities::ColourSet;
namespace {

// The colour of one side of a pair: its letters combined (B 1, G 2, R 4;
// W is all three, N none), so "BG", "GB", "RB", "GR" and "RG" name cyan,
// magenta and brown in either order. A letter outside N, B, G, R, W, or a
// side with no letter at all, makes the side unknown.
std::optional<uint8_t> ParseSide(std::string_view side) {
  uint8_t colour = 0;
  bool any = false;
  for (char ch : side) {
    switch (std::toupper(static_cast<unsigned char>(ch))) {
      case 'N':
        break;
      case 'B':
        colour |= 1;
        break;
      case 'G':
        colour |= 2;
        break;
      case 'R':
        colour |= 4;
        break;
      case 'W':
        colour |= 7;
        break;
      case ' ':
      case '\t':
        continue;
      default:
        return std::nullopt;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return colour;
}

// One pair, "fore/back", either side optionally marked "+" (which always
// brightens the foreground). A pair without "/" names only the foreground,
// on black; a pair "/back" has a black foreground. Nothing comes back for
// an empty pair or one with an unknown letter: that slot keeps its colour.
std::optional<uint8_t> ParsePair(std::string_view pair) {
  pair = store::Trim(pair, store::kBlanksAndTabs);
  if (pair.empty()) return std::nullopt;
  bool bright = false;
  std::string letters;
  for (char ch : pair) {
    if (ch == '+') {
      bright = true;
    } else {
      letters.push_back(ch);
    }
  }
  std::string_view rest = letters;
  size_t slash = rest.find('/');
  std::string_view fore_text = store::Trim(rest.substr(0, slash), store::kBlanksAndTabs);
  std::string_view back_text = slash == std::string_view::npos
                                   ? std::string_view()
                                   : store::Trim(rest.substr(slash + 1), store::kBlanksAndTabs);
  if (back_text.find('/') != std::string_view::npos) return std::nullopt;
  std::optional<uint8_t> fore = fore_text.empty() ? std::optional<uint8_t>(0) : ParseSide(fore_text);
  std::optional<uint8_t> back = back_text.empty() ? std::optional<uint8_t>(0) : ParseSide(back_text);
  if (!fore || !back) return std::nullopt;
  if (fore_text.empty() && back_text.empty() && !bright) return std::nullopt;
  return static_cast<uint8_t>((*back << 4) | *fore | (bright ? 0x08 : 0));
}

}  // namespace

ColourSet ParseColourSpec(std::string_view colour_spec, const ColourSet& current) {
  ColourSet result = current;
  std::array<uint8_t*, 5> slots = {&result.standard, &result.enhanced, &result.border, &result.background,
                                   &result.unselected};
  std::array<bool, 5> given{};
  size_t index = 0;
  while (index < slots.size()) {
    size_t comma = colour_spec.find(',');
    std::string_view pair = colour_spec.substr(0, comma);
    if (std::optional<uint8_t> attr = ParsePair(pair)) {
      *slots[index] = *attr;
      given[index] = true;
    }
    ++index;
    if (comma == std::string_view::npos) break;
    colour_spec.remove_prefix(comma + 1);
  }
  // Pairs after the fifth are ignored.
  if (given[1] && !given[4]) result.unselected = result.enhanced;
  return result;
}

void SetColours(Console& console, std::string_view colour_spec) {
  console.colours() = ParseColourSpec(colour_spec, console.colours());
}

uint8_t ParseColourPair(std::string_view pair) {
  // An empty or unknown pair gives the standard colour's start, W/N.
  return ParsePair(pair).value_or(0x07);
}

}  // namespace toolkit
