// A Discogs collection export, told apart by its named columns
// (Catalog#, Artist, Title, Label, Released, release_id, Date Added), and
// its rows as the add form would store them: artist, title and label in
// upper case, Released as the year, Date Added as MM/DD/YY, and catalog
// numbers counted on from the highest in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exchange/field_coding.h"
#include "facilities/status.h"
#include "store/dbf_table.h"

namespace exchange::importing {

// The columns read, or checked to tell the shape.
constexpr std::string_view kDiscogsColumns[] = {"Catalog#", "Artist",     "Title",     "Label",
                                                "Released", "release_id", "Date Added"};
enum DiscogsColumn { kCatalogNo, kArtist, kTitle, kLabel, kReleased, kReleaseId, kDateAdded, kDiscogsCount };

// The places of the Discogs columns in `header`, when it has them all.
std::optional<std::vector<size_t>> DiscogsPlaces(std::span<const std::string> header);

// The rows of one Discogs export on their way into records: where its
// columns are, the fields they go into, and the catalog numbers given.
class DiscogsRows {
 public:
  // Starts with the columns at `places` (from DiscogsPlaces) and finds the
  // fields written in `table`; the catalog numbers run on from its
  // highest. A failing table operation or a missing field is returned.
  facilities::Status Start(std::vector<size_t> places, store::DbfTable& table);
  // Writes the row `fields` into `record`, which starts as blanks; the
  // first fault goes into `row`. A good row takes the next catalog number.
  void Put(std::span<const std::string> fields, uint8_t* record, RowState& row);

  // The fewest values a row may have: real exports end rows early, but only
  // past Date Added.
  size_t least_values() const { return places_[kDateAdded] + 1; }

  double first_catalog() const { return first_catalog_; }
  double last_catalog() const { return last_catalog_; }

 private:
  std::vector<size_t> places_;
  std::vector<Target> targets_;  // the fields written
  double next_catalog_ = 1;
  bool numbered_ = false;
  double first_catalog_ = 0;
  double last_catalog_ = 0;
};

}  // namespace exchange::importing
