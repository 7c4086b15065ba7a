/*
 * Turns the text of one CSV value into the bytes of a record's field. TargetOf pairs a field with
 * a kind, and PutValue uses that kind to choose between CP437 text and a number checked against
 * the kind's limits. What happens on the way lands in the caller's RowState: a failure as its
 * error, altered or cut text as counts that do not refuse the row. The record must start as
 * blanks, because an empty value returns without writing.
 */
#include "exchange/field_coding.h"

#include <algorithm>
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

// The scan by hand is stricter than from_chars, which would also take an exponent or "inf", and it
// counts the decimals: "-3.45" gives whole 1 and decimals 2. "5." and ".5" pass; "-", "." and "+5"
// do not.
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

// The type is looked at first, so a text field is text whatever its name. The rfind from position
// 0 can match only at the start, which makes it a prefix test.
Kind KindOf(const store::Field& field) {
  if (field.type == 'C') return Kind::kText;
  if (field.name == store::kSongCountField) return Kind::kSongCount;
  if (field.name == store::kLengthField || field.name.rfind(store::kSongTimePrefix, 0) == 0)
    return Kind::kSongTime;
  return Kind::kNumber;
}

// The target keeps a pointer, so `field` must outlive it.
Target TargetOf(const store::Field& field) { return {&field, KindOf(field)}; }

namespace {

// UTF-8 text written into `field` of `record` as CP437 (a character CP437
// lacks in its closest form, or as "?" where it has none; cut to its
// width; in upper case when asked); false when the text is not UTF-8.
bool PutText(std::string_view utf8, const store::Field& field, bool upper, uint8_t* record, RowState& row) {
  thread_local std::string cp437;  // kept from row to row: no allocation for each value
  cp437.clear();
  facilities::Cp437Counts counts;
  facilities::AppendClosestCp437(utf8, cp437, counts);
  // Leaves before `record` or `row` is touched, so a refused value changes neither.
  if (counts.malformed > 0) return false;
  row.approximated += counts.approximated;
  row.replaced += counts.unstorable;
  uint8_t* out = record + field.offset;
  const size_t width = static_cast<size_t>(field.width);
  // In a field of width 5, "GOLD" takes four bytes and one blank, while "WATERLOO" is stored as
  // "WATER" and counted as cut.
  const size_t written = std::min(width, cp437.size());
  for (size_t i = 0; i < written; ++i) {
    const char code = cp437[i];
    out[i] = static_cast<uint8_t>(upper ? facilities::Cp437Upper(code) : code);
  }
  std::memset(out + written, ' ', width - written);
  // Blanks past the width are what filling the field adds anyway.
  if (cp437.find_first_not_of(' ', written) != std::string::npos) ++row.cut;
  return true;
}

}  // namespace

void PutValue(const Target& target, std::string_view text, uint8_t* record, RowState& row, bool upper) {
  const store::Field& field = *target.field;
  if (target.kind == Kind::kText) {
    if (!text.empty() && !PutText(text, field, upper, record, row))
      row.Fail(field.name, "the text is not UTF-8");
    return;
  }
  // A blank number stays blank in the record and is not turned into 0.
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
      if (value < 0 && (field.name == store::kPriceField || field.name == store::kCatalogField)) {
        return row.Fail(field.name, Quoted(text) + " is below 0");
      }
      // Counts the decimals as typed, so "1.50" is refused by a field of one decimal although its
      // value would fit.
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
  // Only the name asked for is raised to upper case; the table's own names are compared as they
  // stand.
  const std::string upper = facilities::UpperCase(name);
  for (const store::Field& f : table.fields()) {
    if (f.name == upper) return &f;
  }
  return nullptr;
}

}  // namespace exchange::importing
