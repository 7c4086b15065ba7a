/*
 * Turns an index key expression into a list of fields, and then a record into key bytes of one
 * fixed width. Parse settles the type, parts and width that Extract relies on afterwards. A
 * numeric key goes through ParseNumber and EncodeNumericKey; a text key is put together part by
 * part, with STR() parts parsed and written out again so that their stored alignment does not
 * matter.
 */
#include "store/key_expression.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "facilities/file_system.h"
#include "store/format/number_text.h"
#include "store/format/trim.h"
#include "store/index_format.h"

namespace store {

using facilities::Result;
using facilities::Status;

Result<KeyExpression> KeyExpression::Parse(std::string_view text, const std::vector<Field>& fields) {
  KeyExpression key;
  key.text_ = std::string(Trim(text, kWhiteSpace));
  if (key.text_.empty()) return Status::InvalidInput("empty index key");
  if (key.text_.size() > ndx::kMaxExpressionLength)
    return Status::InvalidInput("index key too long: " + key.text_);
  std::string_view rest = key.text_;
  while (true) {
    size_t plus = rest.find('+');
    std::string name = facilities::UpperCase(Trim(rest.substr(0, plus)));
    bool as_text = false;
    // STR(A) has 6 characters, and substr(4, 1) leaves A. STR() has only 5, so it stays a plain
    // name and goes to the field lookup as it is.
    if (name.size() > 5 && name.compare(0, 4, "STR(") == 0 && name.back() == ')') {
      name = std::string(Trim(std::string_view(name).substr(4, name.size() - 5)));
      as_text = true;
    }
    const Field* found = nullptr;
    for (const Field& field : fields) {
      if (field.name == name) found = &field;
    }
    if (found == nullptr) {
      return Status::InvalidInput("index key " + key.text_ + ": the table has no field " +
                                  (name.empty() ? std::string("(empty)") : name));
    }
    if (as_text && found->type != 'N') {
      return Status::InvalidInput("index key " + key.text_ + ": STR() of text field " + name);
    }
    // The field is copied, so the key does not depend on the caller's vector after Parse returns.
    key.parts_.push_back(*found);
    key.as_text_.push_back(as_text);
    if (plus == std::string_view::npos) break;
    // A trailing + leaves an empty rest: the next round looks up an empty name and reports it as
    // (empty).
    rest.remove_prefix(plus + 1);
  }
  // Only a lone bare numeric field gives a numeric key; a lone STR() keeps type C and takes the
  // field's width.
  if (key.parts_.size() == 1 && key.parts_[0].type == 'N' && !key.as_text_[0]) {
    key.type_ = 'N';
    key.width_ = ndx::kNumericKeyWidth;
    return key;
  }
  for (size_t i = 0; i < key.parts_.size(); ++i) {
    const Field& part = key.parts_[i];
    if (part.type != 'C' && !key.as_text_[i]) {
      return Status::InvalidInput("index key " + key.text_ + ": numeric field " + part.name +
                                  " cannot be joined to other fields");
    }
    key.width_ += static_cast<size_t>(part.width);
  }
  return key;
}

void KeyExpression::Extract(const uint8_t* record, uint8_t* out) const {
  if (type_ == 'N') {
    const Field& f = parts_[0];
    EncodeNumericKey(ParseNumber(std::string_view(reinterpret_cast<const char*>(record + f.offset),
                                                  static_cast<size_t>(f.width))),
                     out);
    return;
  }
  for (size_t i = 0; i < parts_.size(); ++i) {
    const Field& part = parts_[i];
    const auto width = static_cast<size_t>(part.width);
    if (as_text_[i]) {
      // The value as the field would store it, whatever alignment the
      // stored bytes have.
      double value =
          ParseNumber(std::string_view(reinterpret_cast<const char*>(record + part.offset), width));
      char digits[kMaxNumberDigits];
      const size_t n = NumberDigits(value, part.decimals, digits);
      if (n == 0 || n > width) {
        std::memset(out, '*', width);
      } else {
        // 7 in a field of width 2 becomes a blank and 7. The blank (0x20) is below every digit, so
        // it sorts before 10.
        std::memset(out, ' ', width - n);
        std::memcpy(out + (width - n), digits, n);
      }
    } else {
      std::memcpy(out, record + part.offset, width);
    }
    out += width;
  }
}

void EncodeNumericKey(double value, uint8_t* out) {
  // -0 has only the sign bit set, so the flip below would give it 0x7F in front where 0 gets 0x80.
  if (value == 0) value = 0;  // -0 and 0 are one key
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // Negative numbers: all bits flipped, so larger magnitudes come first;
  // others: the sign bit set, so they follow every negative number.
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  // The highest byte goes first, as memcmp needs. 1.0 is 0x3FF0... and gets 0xBF in front, -1.0 is
  // 0xBFF0... and gets 0x40, so -1.0 sorts first.
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

double ParseNumber(std::string_view text) {
  // Blanks (and NULs) around the number are the field's filling. What is
  // left must be a decimal number: an optional sign, digits with at most
  // one point, at least one digit. Anything else (letters, inner blanks,
  // "NAN", hexadecimal) reads as 0.
  auto filler = [](char ch) { return ch == ' ' || ch == '\0'; };
  while (!text.empty() && filler(text.front())) text.remove_prefix(1);
  while (!text.empty() && filler(text.back())) text.remove_suffix(1);
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return 0;
    }
  }
  // A digit seen also proves that text is not empty, which front() below needs.
  if (!digits || text.size() >= 64) return 0;
  // Correctly rounded, whatever the locale's decimal point.
  if (text.front() == '+') text.remove_prefix(1);
  // from_chars accepts a minus but no plus, hence the removal above.
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace store
