/*
 * Turns the rows of a Discogs export into catalogue records. DiscogsPlaces matches the header and
 * gives the place of each wanted column; DiscogsRows::Start takes those places, looks up the
 * fields to write and finds where catalog numbers go on, and Put then fills one record per row.
 * Start must come before Put, which picks columns and fields by position. The helpers between them
 * clean names and reshape dates.
 */
#include "exchange/discogs_shape.h"

#include <algorithm>
#include <cctype>

#include "exchange/catalogue_text.h"
#include "facilities/file_system.h"
#include "store/catalogue_names.h"

namespace exchange::importing {

using facilities::Result;
using facilities::Status;
using facilities::Value;

// The places come back in the order of kDiscogsColumns, not of the header, so that a DiscogsColumn
// value indexes them. Of two headings that match the same name, the later one counts.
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

namespace {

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
      // At least one digit is needed, so " ()" stays as it is. "Nirvana (2), Hole (3)" becomes
      // "Nirvana, Hole": the skip takes the blank before the bracket and leaves the comma.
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
  // The four digits must be the whole value or be followed by a hyphen: "19975" falls through to
  // nullopt, which Put reports as a fault, unlike the empty string.
  if (released.size() >= 4 && Digits(released.substr(0, 4)) && (released.size() == 4 || released[4] == '-')) {
    return std::string(released.substr(0, 4));
  }
  return std::nullopt;
}

// Date Added: "2020-11-12 12:24:52" gives "11/12/20".
std::optional<std::string> PurchaseDate(std::string_view added) {
  added = Trim(added);
  if (added.empty()) return std::string();
  // The length is tested first, since the fixed positions after it need ten characters.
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

}  // namespace

Status DiscogsRows::Start(std::vector<size_t> places, store::DbfTable& table) {
  places_ = std::move(places);
  // Put addresses these by position (0 the artist, 3 the catalog number, 6 and up those set to
  // zero), so this order and its indices must change together.
  for (std::string_view name : {store::kArtistField, store::kTitleField, store::kLabelField,
                                store::kCatalogField, store::kReleaseField, store::kPurchaseField,
                                store::kLengthField, store::kSongCountField, store::kPriceField}) {
    const store::Field* field = FieldNamed(table, name);
    if (field == nullptr)
      return Status::InvalidInput(table.file_name() + " has no field " + std::string(name));
    targets_.push_back(TargetOf(*field));
  }
  // From the highest number in the table, so that the rows take numbers no
  // CD has and the last of them, the highest now, is where the record
  // form's proposal (the last record's number plus one) goes on.
  double highest = 0;
  for (uint32_t recno = 1; recno <= table.RecCount(); ++recno) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    auto catalog = table.Get(store::kCatalogField);
    if (!catalog.ok()) return catalog.status();
    highest = std::max(highest, std::get<double>(*catalog));
  }
  // An empty table leaves the highest at 0, so numbering begins at 1.
  next_catalog_ = highest + 1;
  return Status::Ok();
}

void DiscogsRows::Put(std::span<const std::string> fields, uint8_t* record, RowState& row) {
  auto column = [&](DiscogsColumn which) -> std::string_view {
    // A row that ends before this column gives an empty value instead of a read past its end.
    size_t place = places_[which];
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
  // The record may already hold the names here, so row.error, not the bytes, tells whether the row
  // is good.
  if (!row.error.empty()) return;
  const double catalog = next_catalog_;
  const store::Field& catalog_field = *targets_[3].field;
  if (!store::PutNumber(catalog, catalog_field.width, 0, record + catalog_field.offset)) {
    return row.Fail(store::kCatalogField,
                    "the next catalog number, " + NumberText(catalog, 0) + ", does not fit");
  }
  PutValue(targets_[4], *year, record, row);
  PutValue(targets_[5], *purchase, record, row);
  for (size_t i = 6; i < targets_.size(); ++i) {
    const store::Field& zero = *targets_[i].field;
    store::PutNumber(0, zero.width, zero.decimals, record + zero.offset);
  }
  if (!row.error.empty()) return;
  // A number is used up only once nothing has failed: with 12 the highest, a good, a bad and a
  // good row get 13, none and 14.
  next_catalog_ += 1;
  if (!numbered_) first_catalog_ = catalog;
  numbered_ = true;
  last_catalog_ = catalog;
}

}  // namespace exchange::importing
