// Value: what a table field, a form entry or a WriteAt holds — text (CP437
// bytes), a number, or a logical.
#pragma once

#include <string>
#include <variant>

namespace facilities {

using Value = std::variant<std::string, double, bool>;

}  // namespace facilities
