#include "exchange/field_coding.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <system_error>

#include "facilities/cp437.h"
#include "facilities/file_system.h"
#include "store/catalogue_names.h"
#include "store/format/trim.h"

namespace exchange::importing {

std::string_view Trim(std::string_view text) { return store::Trim(text, store::kBlanksAndTabs); }

std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

bool ParseDecimal(std::string_view text, double& value, int& decimals) {
  text = Trim(text);
  size_t at = 0;
  if (at < text.size() && text[at] == '-') ++at;
  size_t whole = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++whole;
  decimals = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++decimals;
  }
  if (at != text.size() || whole + static_cast<size_t>(decimals) == 0) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

Kind KindOf(const store::Field& field) {
  if (field.type == 'C') return Kind::kText;
  if (field.name == "NO_OF_TRAK") return Kind::kSongCount;
  if (field.name == "LENGTH" || field.name.rfind(store::kSongTimePrefix, 0) == 0) return Kind::kSongTime;
  return Kind::kNumber;
}

Target TargetOf(const store::Field& field) { return {&field, KindOf(field)}; }

namespace {

// UTF-8 text written into `field` of `record` as CP437 (cut to its width,
// a character CP437 lacks as "?", in upper case when asked); false when
// the text is not UTF-8.
bool PutText(std::string_view utf8, const store::Field& field, bool upper, uint8_t* record, RowState& row) {
  uint8_t* out = record + field.offset;
  const size_t width = static_cast<size_t>(field.width);
  size_t written = 0;
  bool cut = false;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    uint8_t code = lead;
    if (lead < 0x80) {
      ++i;
    } else {
      const int length = facilities::Utf8SequenceLength(lead);
      if (length == 0 || i + static_cast<size_t>(length) > utf8.size()) return false;
      auto ch = facilities::DecodeUtf8(utf8.substr(i, static_cast<size_t>(length)));
      if (!ch) return false;
      if (auto known = facilities::UnicodeToCp437(*ch)) {
        code = *known;
      } else {
        code = '?';
        ++row.replaced;
      }
      i += static_cast<size_t>(length);
    }
    if (written < width) {
      out[written++] = upper ? static_cast<uint8_t>(facilities::Cp437Upper(static_cast<char>(code))) : code;
    } else if (code != ' ') {
      cut = true;  // blanks past the width are what filling the field adds anyway
    }
  }
  std::memset(out + written, ' ', width - written);
  if (cut) ++row.cut;
  return true;
}

}  // namespace

void PutValue(const Target& target, std::string_view text, uint8_t* record, RowState& row, bool upper) {
  const store::Field& field = *target.field;
  if (target.kind == Kind::kText) {
    if (!text.empty() && !PutText(text, field, upper, record, row)) row.Fail(field.name, "the text is not UTF-8");
    return;
  }
  if (Trim(text).empty()) return;
  double value = 0;
  int decimals = 0;
  const bool parsed = ParseDecimal(text, value, decimals);
  switch (target.kind) {
    case Kind::kSongCount:
      if (!parsed || decimals != 0 || value < 0 || value > store::kSongSlots) {
        return row.Fail(field.name, Quoted(text) + " is not a number of songs (0 to 50)");
      }
      break;
    case Kind::kSongTime:
      if (!parsed || decimals > 2 || value < 0) {
        return row.Fail(field.name, Quoted(text) + " is not a time in minutes.seconds (such as 3.45)");
      }
      break;
    default:
      if (!parsed) return row.Fail(field.name, Quoted(text) + " is not a number");
      // The record form takes neither below 0.
      if (value < 0 && (field.name == "PRICE" || field.name == "CATALOG")) {
        return row.Fail(field.name, Quoted(text) + " is below 0");
      }
      if (decimals > field.decimals) {
        return row.Fail(field.name, Quoted(text) + " has more decimals than the field's " +
                                        std::to_string(field.decimals));
      }
      break;
  }
  if (!store::PutNumber(value, field.width, field.decimals, record + field.offset)) {
    return row.Fail(field.name, Quoted(text) + " does not fit the field (" + std::to_string(field.width) +
                                    " characters, " + std::to_string(field.decimals) + " decimals)");
  }
}

const store::Field* FieldNamed(const store::DbfTable& table, std::string_view name) {
  const std::string upper = facilities::UpperCase(name);
  for (const store::Field& f : table.fields()) {
    if (f.name == upper) return &f;
  }
  return nullptr;
}

}  // namespace exchange::importing
