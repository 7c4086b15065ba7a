// Index keys: an expression over a table's fields ("ARTIST + TITLE",
// "CATALOG") and the fixed-width bytes it gives for a record.
//
// A text key is the fields' bytes at full width, one after the other, and
// compares byte by byte by character code. STR(name) joins a numeric field
// as text: its value right-aligned in the field's width with its decimals,
// as the field stores it ("STR(NO_OF_TRAK) + ARTIST" puts 9 before 10). A numeric key (one numeric field)
// is 8 bytes that compare byte by byte in the order of the values, so every
// key of every index sorts with memcmp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/status.h"
#include "store/format/field.h"

namespace store {

class KeyExpression {
 public:
  // Parses `text` against `fields`: field names (or STR(name) of a numeric
  // field) joined by "+", blanks anywhere, names in either case. Text
  // fields may be joined; a numeric field stands alone unless it is STR(). InvalidInput names the part that
  // is wrong.
  static facilities::Result<KeyExpression> Parse(std::string_view text, const std::vector<Field>& fields);

  const std::string& text() const { return text_; }
  char type() const { return type_; }
  size_t width() const { return width_; }

  // Writes the key of `record` (deleted flag first) to out[0, width()).
  void Extract(const uint8_t* record, uint8_t* out) const;

 private:
  std::string text_;
  char type_ = 'C';
  size_t width_ = 0;
  std::vector<Field> parts_;
  std::vector<bool> as_text_;  // per part: a numeric field given as STR()
};

// The 8 bytes of a number that compare as bytes in the order of the values.
void EncodeNumericKey(double value, uint8_t* out);
// The value of a numeric field's text: blanks, and text that is not a
// decimal number ("12AB", "NAN", "0X1F"), read as 0.
double ParseNumber(std::string_view text);

}  // namespace store
