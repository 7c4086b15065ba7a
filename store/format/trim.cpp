#include "store/format/trim.h"

#include <cstdint>
#include <cstring>

namespace store {

std::string_view TrimRight(std::string_view text, std::string_view padding) {
  if (padding.size() == 1) {
    // The common case, the blanks that fill a field: eight bytes at a time
    // while they are all padding, then a plain loop, where the general
    // search looks each byte up among the padding.
    const uint64_t filled = uint64_t{0x0101010101010101} * static_cast<uint8_t>(padding[0]);
    size_t end = text.size();
    while (end >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + end - 8, 8);
      if (word != filled) break;
      end -= 8;
    }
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
