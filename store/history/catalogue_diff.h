// What differs between two catalogues: the CDs removed, added and changed.
//
// A CD of the old catalogue is matched with one of the new first by its
// whole record (every field the same), then, among those left, by catalog
// number with artist and title; a pair matched so is a changed CD, and
// what remains is removed or added. Duplicates pair off one by one, so
// two identical CDs where one is left make one removal. Deleted records
// are not CDs and take no part.
//
// Records are found by a hash of their bytes, so the work grows with the
// catalogues' size, not with its square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/history/catalogue_table.h"

namespace store::history {

// A CD as the difference names it.
struct CdName {
  uint32_t record = 0;  // in its own table, from 0
  std::string catalog;  // as written, trimmed
  std::string artist;
  std::string title;
};

struct FieldChange {
  std::string field;
  std::string old_value;  // trimmed
  std::string new_value;
  bool operator==(const FieldChange&) const = default;
};

struct ChangedCd {
  CdName old_cd;
  CdName new_cd;
  std::vector<FieldChange> fields;
};

struct CatalogueDiff {
  // Each in the order of catalog number, artist and title.
  std::vector<CdName> removed;
  std::vector<CdName> added;
  std::vector<ChangedCd> changed;
  size_t unchanged = 0;
  bool empty() const { return removed.empty() && added.empty() && changed.empty(); }
};

CatalogueDiff DiffCatalogues(const CatalogueTable& old_table, const CatalogueTable& new_table);

}  // namespace store::history
