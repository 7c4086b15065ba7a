// Finding CDs by words: which records hold every word of a query in the
// fields it names, and which of their songs hold one, case and accents
// ignored (facilities/text_fold.h), a word matched as plain text anywhere
// in a field.
//
// A CD's songs are its slots 1 to NO_OF_TRAK: a title left in a slot past
// the count is no song of the CD (export leaves it out too) and is not
// searched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/status.h"
#include "store/dbf_table.h"

namespace exchange {

// The fields a query may look in.
enum FindField : unsigned {
  kFindArtist = 1u << 0,
  kFindTitle = 1u << 1,
  kFindLabel = 1u << 2,
  kFindType = 1u << 3,
  kFindRelease = 1u << 4,
  kFindFormat = 1u << 5,
  kFindSongs = 1u << 6,
  kFindAny = (1u << 7) - 1,
};

// The field named on the command line: artist, title, label, type, song or
// any; 0 for another name.
unsigned FindFieldNamed(std::string_view name);

struct CatalogRange {
  double first = 0;
  double last = 0;
};

struct FindQuery {
  std::vector<std::string> words;  // UTF-8; every one must be found
  unsigned fields = kFindAny;
  std::optional<CatalogRange> catalog;  // CATALOG from first to last, both in
};

// A record that matched: its number, and the slots (1..) of the songs
// whose title holds at least one of the words, when songs were searched.
struct FoundRecord {
  uint32_t recno = 0;
  std::vector<int> songs;
};

// InvalidInput, saying what is wrong, for a query no record can be tested
// with: a word that is not UTF-8, or one that is empty (or only blanks and
// control characters, which a search takes as blanks).
facilities::Status CheckQuery(const FindQuery& query);

// Walks the live records of the open table one by one, in record order,
// and hands each that matches `query` to `found` (which may stop the walk
// by returning a failure). Nothing of a record is kept once it is passed:
// memory does not grow with the table. A field the table lacks is not
// looked in. InvalidInput for a query CheckQuery refuses, or a catalog
// range over a table without CATALOG. *live (when given) is the number of
// live records walked.
facilities::Status FindRecords(store::DbfTable& table, const FindQuery& query,
                               const std::function<facilities::Status(const FoundRecord&)>& found,
                               size_t* live = nullptr);

}  // namespace exchange
