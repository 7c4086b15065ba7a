// Finding CDs by words: which records hold every word of a query in the
// fields it names, and which of their songs hold one, case and accents
// ignored (facilities/text_fold.h), a word matched as plain text anywhere
// in a field.
//
// A CD's songs are its slots 1 to NO_OF_TRAK: a title left in a slot past
// the count is no song of the CD (export leaves it out too) and is not
// searched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/clock.h"
#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/dbf_table.h"
#include "store/format/field.h"
#include "store/table_stream.h"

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

// Tests the records of a table file as its bytes come (store::TableStream),
// and hands each live one that matches `query` to `found` with its bytes,
// which are good during the call. Nothing of a record is kept once it is
// passed: memory does not grow with the table. A field the table lacks is
// not looked in.
class RecordFinder {
 public:
  using FoundFn =
      std::function<facilities::Status(const FoundRecord& found, std::span<const uint8_t> record)>;

  RecordFinder(const FindQuery& query, FoundFn found);

  // The next bytes of the table file. InvalidInput for a query CheckQuery
  // refuses or a catalog range over a table without CATALOG; Corrupt for a
  // header the table store would refuse; a failure `found` returned.
  facilities::Status Feed(std::span<const uint8_t> bytes);
  // The file has ended (Corrupt when inside its header).
  facilities::Status Finish();

  void SetFieldRule(store::FieldRule rule) { stream_.SetFieldRule(std::move(rule)); }
  // The live records tested so far.
  size_t live() const { return live_; }
  // The header's bytes, once read.
  const std::vector<uint8_t>& header_bytes() const { return stream_.header_bytes(); }

 private:
  struct Place {
    size_t offset = 0;
    size_t width = 0;
    bool present = false;
  };
  facilities::Status TakeHeader(const store::TableHeader& header);
  facilities::Status TakeRecord(uint32_t recno, std::span<const uint8_t> record);

  FindQuery query_;
  FoundFn found_;
  std::vector<std::string> words_;  // folded, each once, the longest first
  std::vector<Place> text_fields_;
  Place count_field_, catalog_field_;
  std::vector<Place> song_fields_;  // by slot - 1
  std::string folded_;
  std::vector<size_t> song_starts_;
  FoundRecord record_;
  size_t live_ = 0;
  store::TableStream stream_;
};

// The records a search found, kept as a table of their own to be read back
// in any order (the artist order of the list): in memory while they take
// at most `held` bytes, beyond that in a scratch file in the temporary
// folder (facilities::NewScratchFileSystem) whose name is removed as soon
// as it is made, so that memory holds a few megabytes of them however many
// are found, and a run cut short leaves no file.
class FoundTable {
 public:
  static constexpr size_t kHeld = size_t{4} << 20;

  explicit FoundTable(size_t held = kHeld);
  ~FoundTable();

  // The next record found, with the header of the table it is from (the
  // same for every record).
  facilities::Status Add(std::span<const uint8_t> header, const FoundRecord& found,
                         std::span<const uint8_t> record);
  // The records added, as a table (a table of `header` and none when
  // nothing was added); record n of it is the nth added.
  facilities::Status Open(std::span<const uint8_t> header);
  store::DbfTable& table() { return *table_; }
  // The record `recno` of the table as it was added: the songs that matched.
  FoundRecord Found(uint32_t recno) const;
  // Whether the records went into a scratch file.
  bool spilled() const { return files_ != nullptr; }

 private:
  facilities::Status Write();

  size_t held_;
  std::vector<uint8_t> bytes_;   // the table, or what the file has yet to get
  uint64_t written_ = 0;         // into the file
  std::vector<uint64_t> songs_;  // by record, slot n as bit n - 1
  std::unique_ptr<facilities::FileSystem> files_;
  std::unique_ptr<facilities::File> file_;  // the scratch file, once spilled, until opened
  std::unique_ptr<facilities::FileSystem> opened_;
  std::unique_ptr<facilities::Clock> clock_;
  std::unique_ptr<store::DbfTable> table_;
};

}  // namespace exchange
