#include "exchange/import.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "exchange/catalogue_text.h"
#include "exchange/csv.h"
#include "facilities/cp437.h"
#include "facilities/file_system.h"
#include "facilities/processors.h"
#include "store/catalogue_names.h"
#include "store/format/trim.h"

namespace exchange {

using facilities::Result;
using facilities::Status;
using facilities::Value;

namespace {

// A value without the blanks and tabs around it.
std::string_view Trim(std::string_view text) { return store::Trim(text, store::kBlanksAndTabs); }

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
  if (field.name == store::kSongCountField) return Kind::kSongCount;
  if (field.name == store::kLengthField || field.name.rfind(store::kSongTimePrefix, 0) == 0) return Kind::kSongTime;
  return Kind::kNumber;
}

// A field a column's values go into.
struct Target {
  const store::Field* field = nullptr;
  Kind kind = Kind::kText;
};

Target TargetOf(const store::Field& field) { return {&field, KindOf(field)}; }

// One row on its way into a record: what was cut, approximated or
// replaced, and the first reason it cannot go in.
struct RowState {
  std::string error;
  size_t cut = 0;
  size_t approximated = 0;
  size_t replaced = 0;
  void Fail(const std::string& field, const std::string& why) {
    if (error.empty()) error = field + ": " + why;
  }
};

// UTF-8 text written into `field` of `record` as CP437 (a character CP437
// lacks in its closest form, or as "?" where it has none; cut to its
// width; in upper case when asked); false when the text is not UTF-8.
bool PutText(std::string_view utf8, const store::Field& field, bool upper, uint8_t* record, RowState& row) {
  thread_local std::string cp437;  // kept from row to row: no allocation for each value
  cp437.clear();
  facilities::Cp437Counts counts;
  facilities::AppendClosestCp437(utf8, cp437, counts);
  if (counts.malformed > 0) return false;
  row.approximated += counts.approximated;
  row.replaced += counts.unstorable;
  uint8_t* out = record + field.offset;
  const size_t width = static_cast<size_t>(field.width);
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

// Checks `text` against the target and writes it into `record`, which
// starts as blanks: an empty value leaves the field blank.
void PutValue(const Target& target, std::string_view text, uint8_t* record, RowState& row, bool upper = false) {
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
      if (value < 0 && (field.name == store::kPriceField || field.name == store::kCatalogField)) {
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

// What the rows of one piece of the file gave: their records (kept while
// every row so far was good and they are wanted), counts and bad rows
// (the line numbers counted from the piece's first line).
struct Piece {
  std::vector<uint8_t> records;
  size_t cds = 0;
  size_t cut = 0;
  size_t approximated = 0;
  size_t replaced = 0;
  std::vector<RowError> errors;  // the first kListedErrors
  size_t error_count = 0;
  bool malformed = false;  // the CSV itself is faulty there, and the read stopped
  size_t lines = 0;

  void Error(size_t line, std::string reason) {
    if (errors.size() < kListedErrors) errors.push_back({line, std::move(reason)});
    ++error_count;
    records = {};  // never appended now
  }
};

// Pieces of a file smaller than this are not worth a thread.
constexpr size_t kLeastPiece = 1 << 20;

class Importer {
 public:
  Importer(store::DbfTable& table, bool append)
      : table_(table), append_(append), scratch_(table.blank_record().begin(), table.blank_record().end()) {}

  // The whole file read in one piece, on this thread.
  Result<ImportSummary> Run(std::string_view csv) {
    Piece piece;
    size_t failed_line = 0;
    bool header_read = false;
    Status read = ReadCsv(
        csv,
        [&](const CsvRow& row) {
          if (!header_read) {
            header_read = true;
            return Header(row, piece);
          }
          Row(row, piece);
          return true;
        },
        &failed_line);
    if (!store_.ok()) return store_;
    if (!read.ok()) {
      piece.Error(failed_line, read.message());
    } else if (!header_read) {
      piece.Error(1, "the file is empty: a header row of column names comes first");
    }
    std::vector<Piece> pieces;
    pieces.push_back(std::move(piece));
    return Finish(pieces);
  }

  // The file read in pieces side by side, each on a thread of its own;
  // nothing when it must be read in one piece instead: a Discogs export,
  // whose catalog numbers run on from row to row, and a file whose CSV is
  // faulty or whose header row is not a sound DISCOTEL one, so that what
  // is reported is what one reader finds.
  std::optional<Result<ImportSummary>> RunInPieces(std::string_view csv, size_t threads) {
    const std::vector<std::string_view> texts = SplitCsvLines(csv, threads);
    if (texts.size() < 3) return std::nullopt;
    Piece header;
    size_t rows = 0;
    Status read = ReadCsv(texts[0], [&](const CsvRow& row) {
      if (++rows == 1) return Header(row, header);
      return false;
    });
    if (!read.ok() || rows != 1 || !store_.ok() || header.error_count > 0 || shape_ != ImportShape::kDiscotel) {
      return std::nullopt;
    }
    std::vector<Piece> pieces(texts.size());
    pieces[0].lines = 1;
    auto read_piece = [&](size_t k) {
      Piece& piece = pieces[k];
      std::vector<uint8_t> scratch = scratch_;
      size_t failed_line = 0;
      auto on_row = [&](const CsvRow& row) {
        Row(row, piece, scratch);
        return true;
      };
      Status s = ReadCsv(texts[k], on_row, &failed_line, &piece.lines);
      if (!s.ok()) {
        piece.malformed = true;
        piece.Error(failed_line, s.message());
      }
    };
    std::vector<std::thread> helpers;
    size_t next = 2;
    try {
      for (; next < texts.size(); ++next) helpers.emplace_back(read_piece, next);
    } catch (const std::system_error&) {
      // Fewer threads than pieces: the rest are read here.
    }
    read_piece(1);
    for (size_t k = next; k < texts.size(); ++k) read_piece(k);
    for (std::thread& helper : helpers) helper.join();
    for (const Piece& piece : pieces) {
      if (piece.malformed) return std::nullopt;
    }
    return Finish(pieces);
  }

 private:
  bool Header(const CsvRow& row, Piece& piece) {
    columns_ = row.fields.size();
    if (auto places = DiscogsPlaces(row.fields)) {
      shape_ = ImportShape::kDiscogs;
      discogs_ = std::move(*places);
      for (std::string_view name : {store::kArtistField, store::kTitleField, store::kLabelField, store::kCatalogField, store::kReleaseField, store::kPurchaseField, store::kLengthField,
                                    store::kSongCountField, store::kPriceField}) {
        const store::Field* field = FieldNamed(table_, name);
        if (field == nullptr) {
          store_ = Status::InvalidInput(table_.file_name() + " has no field " + std::string(name));
          return false;
        }
        targets_.push_back(TargetOf(*field));
      }
      auto last = table_.GoBottom();
      auto catalog = last.ok() ? table_.Get(store::kCatalogField) : Result<Value>(last);
      if (!catalog.ok()) {
        store_ = catalog.status();
        return false;
      }
      next_catalog_ = std::get<double>(*catalog) + 1;
      return true;
    }
    std::vector<bool> seen(table_.fields().size(), false);
    std::string unknown;  // the first kListedErrors unknown columns
    size_t unknown_count = 0;
    for (const std::string& name : row.fields) {
      const store::Field* field = FieldNamed(table_, Trim(name));
      if (field == nullptr) {
        if (++unknown_count <= kListedErrors) unknown += (unknown.empty() ? "" : ", ") + Quoted(name);
        targets_.push_back({});
        continue;
      }
      const size_t place = static_cast<size_t>(field - table_.fields().data());
      if (seen[place]) {
        piece.Error(row.line, "the column " + field->name + " is named twice");
        return false;
      }
      seen[place] = true;
      targets_.push_back(TargetOf(*field));
    }
    if (unknown_count > 0) {
      if (unknown_count > kListedErrors) unknown += " and " + std::to_string(unknown_count - kListedErrors) + " more";
      piece.Error(row.line, "the header row is neither DISCOTEL's own export (the catalogue's field names) nor a"
                            " Discogs collection export (Catalog#, Artist, Title, Label, ..., Date Added): " +
                                unknown + (unknown_count == 1 ? " is" : " are") + " not a field of the catalogue");
      return false;
    }
    shape_ = ImportShape::kDiscotel;
    return true;
  }

  void Row(const CsvRow& row, Piece& piece) { Row(row, piece, scratch_); }

  // Checks one row and, while the piece's rows are good and wanted, adds
  // its record to the piece; `scratch` is a record's room for a row not
  // kept. Reads only what the header set, so pieces may be read at once.
  void Row(const CsvRow& row, Piece& piece, std::vector<uint8_t>& scratch) {
    const size_t length = scratch.size();
    const bool keep = append_ && piece.error_count == 0;
    const size_t at = piece.records.size();
    uint8_t* record = scratch.data();
    if (keep) {
      piece.records.resize(at + length);
      record = piece.records.data() + at;
    }
    std::memcpy(record, table_.blank_record().data(), length);
    RowState state;
    if (shape_ == ImportShape::kDiscogs) {
      if (row.fields.size() > columns_) {
        state.error = WrongCount(row.fields.size());
      } else {
        DiscogsRow(row.fields, record, state);
      }
    } else if (row.fields.size() != columns_) {
      state.error = WrongCount(row.fields.size());
    } else {
      for (size_t i = 0; i < columns_ && state.error.empty(); ++i) {
        PutValue(targets_[i], row.fields[i], record, state);
      }
    }
    if (!state.error.empty()) {
      piece.Error(row.line, std::move(state.error));
      return;
    }
    piece.cut += state.cut;
    piece.approximated += state.approximated;
    piece.replaced += state.replaced;
    ++piece.cds;
  }

  std::string WrongCount(size_t count) const {
    return std::to_string(count) + (count == 1 ? " value" : " values") + " where the header row has " +
           std::to_string(columns_) + " columns";
  }

  void DiscogsRow(std::span<const std::string> fields, uint8_t* record, RowState& row) {
    auto column = [&](DiscogsColumn which) -> std::string_view {
      size_t place = discogs_[which];
      return place < fields.size() ? std::string_view(fields[place]) : std::string_view();
    };
    std::string artist = DropNameNumbers(Trim(column(kArtist)));
    if (artist.empty()) artist = "EMPTY RECORD";
    PutValue(targets_[0], artist, record, row, true);
    PutValue(targets_[1], Trim(column(kTitle)), record, row, true);
    PutValue(targets_[2], DropNameNumbers(Trim(column(kLabel))), record, row, true);
    auto year = ReleaseYear(column(kReleased));
    auto purchase = PurchaseDate(column(kDateAdded));
    if (!year) row.Fail("Released", Quoted(column(kReleased)) + " is not a year");
    if (!purchase) row.Fail("Date Added", Quoted(column(kDateAdded)) + " is not a date (YYYY-MM-DD)");
    if (!row.error.empty()) return;
    const double catalog = next_catalog_;
    const store::Field& catalog_field = *targets_[3].field;
    if (!store::PutNumber(catalog, catalog_field.width, 0, record + catalog_field.offset)) {
      return row.Fail(store::kCatalogField, "the next catalog number, " + NumberText(catalog, 0) + ", does not fit");
    }
    PutValue(targets_[4], *year, record, row);
    PutValue(targets_[5], *purchase, record, row);
    for (size_t i = 6; i < targets_.size(); ++i) {
      const store::Field& zero = *targets_[i].field;
      store::PutNumber(0, zero.width, zero.decimals, record + zero.offset);
    }
    if (!row.error.empty()) return;
    next_catalog_ += 1;
    if (!numbered_) first_catalog_ = catalog;
    numbered_ = true;
    last_catalog_ = catalog;
  }

  // The pieces' counts and bad rows summed in file order, and their
  // records appended in one go when every row was good.
  Result<ImportSummary> Finish(std::vector<Piece>& pieces) {
    ImportSummary summary;
    summary.shape = shape_;
    summary.first_catalog = first_catalog_;
    summary.last_catalog = last_catalog_;
    size_t lines_before = 0;
    std::vector<std::span<const uint8_t>> records;
    for (Piece& piece : pieces) {
      summary.cds += piece.cds;
      summary.values_cut += piece.cut;
      summary.characters_approximated += piece.approximated;
      summary.characters_replaced += piece.replaced;
      for (RowError& error : piece.errors) {
        if (summary.errors.size() < kListedErrors) summary.errors.push_back({error.line + lines_before, error.reason});
      }
      summary.error_count += piece.error_count;
      lines_before += piece.lines;
      records.emplace_back(piece.records);
    }
    if (append_ && summary.ok()) DISCOTEL_RETURN_IF_ERROR(table_.AppendRecords(records));
    return summary;
  }

  store::DbfTable& table_;
  const bool append_;
  std::vector<uint8_t> scratch_;  // room for a record not kept
  ImportShape shape_ = ImportShape::kNone;
  Status store_;
  size_t columns_ = 0;
  std::vector<Target> targets_;  // per column (DISCOTEL), or the fields written (Discogs)
  std::vector<size_t> discogs_;
  double next_catalog_ = 1;
  bool numbered_ = false;
  double first_catalog_ = 0;
  double last_catalog_ = 0;
};

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Result<ImportSummary> ImportCsv(std::string_view csv, store::DbfTable& table, bool append, size_t threads) {
  if (!table.is_open()) return Status::InvalidInput("no table is open");
  if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);  // a spreadsheet's byte-order mark
  if (threads == 0) threads = std::min<size_t>(facilities::UsableProcessors(), csv.size() / kLeastPiece);
  if (threads > 1) {
    if (auto summary = Importer(table, append).RunInPieces(csv, threads)) return std::move(*summary);
  }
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
          Plural(summary.characters_approximated, "character", "characters") +
          " that CP437 lacks written in their closest form, " + std::to_string(summary.characters_replaced) +
          " with none written as \"?\".\n";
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
