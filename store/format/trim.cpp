#include "store/format/trim.h"

namespace store {

std::string_view TrimRight(std::string_view text, std::string_view padding) {
  if (padding.size() == 1) {
    // The common case, the blanks that fill a field: a plain loop, where the
    // general search looks each byte up among the padding.
    size_t end = text.size();
    while (end > 0 && text[end - 1] == padding[0]) --end;
    return text.substr(0, end);
  }
  const size_t last = text.find_last_not_of(padding);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view padding) {
  text = TrimRight(text, padding);
  const size_t first = text.find_first_not_of(padding);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

}  // namespace store
