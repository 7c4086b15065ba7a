// Colour specs: up to five comma-separated fore/back pairs — standard,
// enhanced, border, background, unselected — such as "w+/b,GR+/N".
#pragma once

#include <string_view>

#include "facilities/console.h"

namespace facilities {

// `current` with the pairs of `spec` applied.
ColourSet ParseColourSpec(std::string_view spec, const ColourSet& current);
// SET_COLOURS: makes `spec` current on the console.
void SET_COLOURS(Console& console, std::string_view spec);
// The attribute byte of one pair ("W+/B" -> 0x1F).
uint8_t ParseColourPair(std::string_view pair);

}  // namespace facilities
