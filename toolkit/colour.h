// Colour specs: up to five comma-separated fore/back pairs — standard,
// enhanced, border, background, unselected — such as "w+/b,GR+/N".
#pragma once

#include <string_view>

#include "toolkit/console.h"

namespace toolkit {

using facilities::ColourSet;

// `current` with the pairs of `colour_spec` applied.
ColourSet ParseColourSpec(std::string_view colour_spec, const ColourSet& current);
// SetColours: makes `colour_spec` current on the console.
void SetColours(Console& console, std::string_view colour_spec);
// The attribute byte of one pair ("W+/B" -> 0x1F).
uint8_t ParseColourPair(std::string_view pair);

}  // namespace toolkit
