#include "exchange/import.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "exchange/catalogue_text.h"
#include "exchange/csv.h"
#include "facilities/cp437.h"
#include "facilities/file_system.h"

namespace exchange {

using facilities::Result;
using facilities::Status;
using facilities::Value;

namespace {

std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

// A decimal number as text: an optional minus, digits, and optionally a
// point and more digits. Its value and its number of decimals.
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

// What a value of a column must be.
enum class Kind { kText, kNumber, kSongTime, kSongCount };

Kind KindOf(const store::Field& field) {
  if (field.type == 'C') return Kind::kText;
  if (field.name == "NO_OF_TRAK") return Kind::kSongCount;
  if (field.name == "LENGTH" || field.name.rfind("MINSEC", 0) == 0) return Kind::kSongTime;
  return Kind::kNumber;
}

// One row's values on their way into the table, and the first reason it
// cannot go in.
struct RowValues {
  std::vector<std::pair<const store::Field*, Value>> values;
  std::string error;
  size_t cut = 0;
  size_t replaced = 0;
  void Fail(const std::string& field, const std::string& why) {
    if (error.empty()) error = field + ": " + why;
  }
};

// UTF-8 text as the CP437 text of `field` (cut to its width, a character
// CP437 lacks as "?"); nothing when it is not UTF-8.
std::optional<std::string> FieldBytes(std::string_view utf8, const store::Field& field, RowValues& row) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const int length = facilities::Utf8SequenceLength(lead);
    if (length == 0 || i + static_cast<size_t>(length) > utf8.size()) return std::nullopt;
    auto ch = facilities::DecodeUtf8(utf8.substr(i, static_cast<size_t>(length)));
    if (!ch) return std::nullopt;
    if (auto code = facilities::UnicodeToCp437(*ch)) {
      out.push_back(static_cast<char>(*code));
    } else {
      out.push_back('?');
      ++row.replaced;
    }
    i += static_cast<size_t>(length);
  }
  // Blanks past the width are what filling the field adds anyway.
  const size_t width = static_cast<size_t>(field.width);
  if (out.size() > width) {
    if (out.find_first_not_of(' ', width) != std::string::npos) ++row.cut;
    out.resize(width);
  }
  return out;
}

// Checks `text` against the field and adds it to the row. An empty value
// leaves the field blank.
void AddValue(const store::Field& field, std::string_view text, RowValues& row, bool upper = false) {
  if (field.type == 'C') {
    if (text.empty()) return;  // the new record's blanks
    auto bytes = FieldBytes(text, field, row);
    if (!bytes) return row.Fail(field.name, "the text is not UTF-8");
    row.values.emplace_back(&field, upper ? facilities::Cp437UpperCase(*bytes) : std::move(*bytes));
    return;
  }
  if (Trim(text).empty()) return;
  double value = 0;
  int decimals = 0;
  const bool parsed = ParseDecimal(text, value, decimals);
  switch (KindOf(field)) {
    case Kind::kSongCount:
      if (!parsed || decimals != 0 || value < 0 || value > kSongSlots) {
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
      if (decimals > field.decimals) {
        return row.Fail(field.name, Quoted(text) + " has more decimals than the field's " +
                                        std::to_string(field.decimals));
      }
      break;
  }
  if (!store::FormatNumber(value, field.width, field.decimals).ok()) {
    return row.Fail(field.name, Quoted(text) + " does not fit the field (" + std::to_string(field.width) +
                                    " characters, " + std::to_string(field.decimals) + " decimals)");
  }
  row.values.emplace_back(&field, value);
}

const store::Field* FieldNamed(const store::DbfTable& table, std::string_view name) {
  const std::string upper = facilities::UpperCase(name);
  for (const store::Field& f : table.fields()) {
    if (f.name == upper) return &f;
  }
  return nullptr;
}

// ---- The Discogs collection export.

// The columns read, or checked to tell the shape.
constexpr std::string_view kDiscogsColumns[] = {"Catalog#", "Artist", "Title", "Label",
                                                 "Released", "release_id", "Date Added"};
enum DiscogsColumn { kCatalogNo, kArtist, kTitle, kLabel, kReleased, kReleaseId, kDateAdded, kDiscogsCount };

// The places of the Discogs columns in `header`, when it has them all.
std::optional<std::vector<size_t>> DiscogsPlaces(std::span<const std::string> header) {
  std::vector<size_t> places;
  for (std::string_view wanted : kDiscogsColumns) {
    std::optional<size_t> found;
    for (size_t i = 0; i < header.size(); ++i) {
      if (facilities::UpperCase(Trim(header[i])) == facilities::UpperCase(wanted)) found = i;
    }
    if (!found) return std::nullopt;
    places.push_back(*found);
  }
  return places;
}

// "Nirvana (2)" is how Discogs tells a second Nirvana from the first: the
// number in brackets after a name (before a comma, a blank or the end) is
// not part of the name.
std::string DropNameNumbers(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    if (name.compare(i, 2, " (") == 0) {
      size_t j = i + 2;
      while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
      if (j > i + 2 && j < name.size() && name[j] == ')' &&
          (j + 1 == name.size() || name[j + 1] == ',' || name[j + 1] == ' ')) {
        i = j + 1;
        continue;
      }
    }
    out.push_back(name[i++]);
  }
  return out;
}

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

// Released: "1997" or "1997-05-12" give the year; "0" (unknown) and an
// empty value give blanks.
std::optional<std::string> ReleaseYear(std::string_view released) {
  released = Trim(released);
  if (released.empty() || released == "0") return std::string();
  if (released.size() >= 4 && Digits(released.substr(0, 4)) && (released.size() == 4 || released[4] == '-')) {
    return std::string(released.substr(0, 4));
  }
  return std::nullopt;
}

// Date Added: "2020-11-12 12:24:52" gives "11/12/20".
std::optional<std::string> PurchaseDate(std::string_view added) {
  added = Trim(added);
  if (added.empty()) return std::string();
  if (added.size() < 10 || !Digits(added.substr(0, 4)) || added[4] != '-' || !Digits(added.substr(5, 2)) ||
      added[7] != '-' || !Digits(added.substr(8, 2)) ||
      (added.size() > 10 && added[10] != ' ' && added[10] != 'T')) {
    return std::nullopt;
  }
  const int month = std::stoi(std::string(added.substr(5, 2)));
  const int day = std::stoi(std::string(added.substr(8, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return std::string(added.substr(5, 2)) + "/" + std::string(added.substr(8, 2)) + "/" +
         std::string(added.substr(2, 2));
}

// ---- Both shapes.

class Importer {
 public:
  Importer(store::DbfTable& table, bool append) : table_(table), append_(append) {}

  Result<ImportSummary> Run(std::string_view csv) {
    if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);  // a spreadsheet's byte-order mark
    bool header_read = false;
    size_t failed_line = 0;
    Status read = ReadCsv(
        csv,
        [&](const CsvRow& row) {
          if (!header_read) {
            header_read = true;
            return Header(row);
          }
          return Row(row);
        },
        &failed_line);
    if (!store_.ok()) return store_;
    if (!read.ok()) {
      Error(failed_line, read.message());
    } else if (!header_read) {
      Error(1, "the file is empty: a header row of column names comes first");
    }
    return summary_;
  }

 private:
  void Error(size_t line, std::string reason) {
    if (summary_.errors.size() < kListedErrors) summary_.errors.push_back({line, std::move(reason)});
    ++summary_.error_count;
  }

  bool Header(const CsvRow& row) {
    columns_ = row.fields.size();
    if (auto places = DiscogsPlaces(row.fields)) {
      summary_.shape = ImportShape::kDiscogs;
      discogs_ = std::move(*places);
      for (std::string_view name : {"ARTIST", "TITLE", "LABEL", "CATALOG", "RELEASE", "PURCHASE", "LENGTH",
                                    "NO_OF_TRAK", "PRICE"}) {
        const store::Field* field = FieldNamed(table_, name);
        if (field == nullptr) {
          store_ = Status::InvalidInput(table_.file_name() + " has no field " + std::string(name));
          return false;
        }
        targets_.push_back(field);
      }
      auto last = table_.GoBottom();
      auto catalog = last.ok() ? table_.Get("CATALOG") : Result<Value>(last);
      if (!catalog.ok()) {
        store_ = catalog.status();
        return false;
      }
      next_catalog_ = std::get<double>(*catalog) + 1;
      return true;
    }
    std::vector<bool> seen(table_.fields().size(), false);
    std::string unknown;
    for (const std::string& name : row.fields) {
      const store::Field* field = FieldNamed(table_, Trim(name));
      if (field == nullptr) {
        unknown += (unknown.empty() ? "" : ", ") + Quoted(name);
        targets_.push_back(nullptr);
        continue;
      }
      const size_t place = static_cast<size_t>(field - table_.fields().data());
      if (seen[place]) {
        Error(row.line, "the column " + field->name + " is named twice");
        return false;
      }
      seen[place] = true;
      targets_.push_back(field);
    }
    if (!unknown.empty()) {
      Error(row.line, "the header row is neither DISCOTEL's own export (the catalogue's field names) nor a"
                      " Discogs collection export (Catalog#, Artist, Title, Label, ..., Date Added): " +
                          unknown + (unknown.find(',') == std::string::npos ? " is" : " are") +
                          " not a field of the catalogue");
      return false;
    }
    summary_.shape = ImportShape::kDiscotel;
    return true;
  }

  bool Row(const CsvRow& row) {
    RowValues& values = row_;
    values.values.clear();
    values.error.clear();
    values.cut = 0;
    values.replaced = 0;
    if (summary_.shape == ImportShape::kDiscogs) {
      if (row.fields.size() > columns_) {
        values.error = WrongCount(row.fields.size());
      } else {
        DiscogsRow(row.fields, values);
      }
    } else if (row.fields.size() != columns_) {
      values.error = WrongCount(row.fields.size());
    } else {
      for (size_t i = 0; i < columns_; ++i) AddValue(*targets_[i], row.fields[i], values);
    }
    if (!values.error.empty()) {
      Error(row.line, std::move(values.error));
      return true;
    }
    summary_.values_cut += values.cut;
    summary_.characters_replaced += values.replaced;
    ++summary_.cds;
    if (append_ && summary_.ok()) {
      store_ = Append(values);
      if (!store_.ok()) return false;
    }
    return true;
  }

  std::string WrongCount(size_t count) const {
    return std::to_string(count) + (count == 1 ? " value" : " values") + " where the header row has " +
           std::to_string(columns_) + " columns";
  }

  void DiscogsRow(std::span<const std::string> fields, RowValues& values) {
    auto column = [&](DiscogsColumn which) -> std::string_view {
      size_t place = discogs_[which];
      return place < fields.size() ? std::string_view(fields[place]) : std::string_view();
    };
    std::string artist = DropNameNumbers(Trim(column(kArtist)));
    if (artist.empty()) artist = "EMPTY RECORD";
    AddValue(*targets_[0], artist, values, true);
    AddValue(*targets_[1], Trim(column(kTitle)), values, true);
    AddValue(*targets_[2], DropNameNumbers(Trim(column(kLabel))), values, true);
    auto year = ReleaseYear(column(kReleased));
    auto purchase = PurchaseDate(column(kDateAdded));
    if (!year) values.Fail("Released", Quoted(column(kReleased)) + " is not a year");
    if (!purchase) values.Fail("Date Added", Quoted(column(kDateAdded)) + " is not a date (YYYY-MM-DD)");
    if (!values.error.empty()) return;
    const double catalog = next_catalog_;
    if (!store::FormatNumber(catalog, targets_[3]->width, 0).ok()) {
      return values.Fail("CATALOG", "the next catalog number, " + NumberText(catalog, 0) + ", does not fit");
    }
    values.values.emplace_back(targets_[3], catalog);
    AddValue(*targets_[4], *year, values);
    AddValue(*targets_[5], *purchase, values);
    for (size_t i = 6; i < targets_.size(); ++i) values.values.emplace_back(targets_[i], 0.0);
    next_catalog_ += 1;
    if (!numbered_) summary_.first_catalog = catalog;
    numbered_ = true;
    summary_.last_catalog = catalog;
  }

  Status Append(const RowValues& values) { return table_.AppendRecord(values.values); }

  store::DbfTable& table_;
  const bool append_;
  ImportSummary summary_;
  Status store_;
  size_t columns_ = 0;
  std::vector<const store::Field*> targets_;  // per column (DISCOTEL), or the fields written (Discogs)
  std::vector<size_t> discogs_;
  double next_catalog_ = 1;
  bool numbered_ = false;
  RowValues row_;  // the row being read
};

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Result<ImportSummary> ImportCsv(std::string_view csv, store::DbfTable& table, bool append) {
  return Importer(table, append).Run(csv);
}

std::string SummaryText(const ImportSummary& summary, bool dry_run) {
  std::string text = dry_run ? "Dry run: would import " : "Imported ";
  text += Plural(summary.cds, "CD", "CDs");
  text += summary.shape == ImportShape::kDiscogs ? " from a Discogs collection export" : " from a DISCOTEL export";
  if (summary.shape == ImportShape::kDiscogs && summary.cds > 0) {
    text += summary.cds == 1 ? " (catalog number " + NumberText(summary.first_catalog, 0) + ")"
                             : " (catalog numbers " + NumberText(summary.first_catalog, 0) + " to " +
                                   NumberText(summary.last_catalog, 0) + ")";
  }
  text += ".\n";
  text += Plural(summary.values_cut, "value", "values") + " cut to fit " +
          (summary.values_cut == 1 ? "its field; " : "their fields; ") +
          Plural(summary.characters_replaced, "character", "characters") +
          " that CP437 lacks written as \"?\".\n";
  if (dry_run) text += "Nothing was written.\n";
  return text;
}

std::string ErrorText(const ImportSummary& summary) {
  std::string text;
  for (const RowError& error : summary.errors) {
    text += "  line " + std::to_string(error.line) + ": " + error.reason + "\n";
  }
  if (summary.error_count > summary.errors.size()) {
    text += "  and " + Plural(summary.error_count - summary.errors.size(), "more bad row", "more bad rows") + "\n";
  }
  return text;
}

}  // namespace exchange
