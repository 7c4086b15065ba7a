// The import's reader: the header row tells the shape, every row is
// checked into a record, and the records of a file without a bad row are
// appended in one go (or, for a file fed a block at a time, a block at a
// time until the first bad row). A file is read in one piece (import.cpp)
// or, when it is large and of DISCOTEL's own shape, in pieces side by
// side, one a thread (import_pieces.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "exchange/csv.h"
#include "exchange/discogs_shape.h"
#include "exchange/field_coding.h"
#include "exchange/import.h"
#include "facilities/status.h"
#include "store/dbf_table.h"

namespace exchange::importing {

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
  ~Importer();

  // Take appends each block's records on a thread of its own while the
  // next block is read (the rows of DISCOTEL's own shape; a Discogs
  // export's are appended at once), and calls `appended` after each append,
  // on the thread that made it, while nothing else touches the table.
  void AppendAside(std::function<void()> appended);
  // Waits for the block being appended aside; how that went.
  facilities::Status Appended();

  // The whole file read in one piece, on this thread.
  facilities::Result<ImportSummary> Run(std::string_view csv);

  // The file read in pieces side by side, each on a thread of its own;
  // nothing when it must be read in one piece instead: a Discogs export,
  // whose catalog numbers run on from row to row, and a file whose CSV is
  // faulty or whose header row is not a sound DISCOTEL one, so that what
  // is reported is what one reader finds.
  std::optional<facilities::Result<ImportSummary>> RunInPieces(std::string_view csv, size_t threads);

  // Reads on from what was read before: `text` begins a row (or the file)
  // and ends after a line end outside quotes, or at the file's end. Its
  // rows are checked (side by side on up to `threads` threads where it is
  // large and of DISCOTEL's own shape) and counted, and, with `append`,
  // their records appended at once while every row so far was good.
  // After a fault in the CSV itself nothing more is read, as one reader
  // stops there.
  facilities::Status Take(std::string_view text, size_t threads);
  // What all the text taken gave, once the file has ended.
  ImportSummary Summary();

 private:
  // Reads the header row: which shape the file is and where its values go.
  bool Header(const CsvRow& row, Piece& piece);

  void Row(const CsvRow& row, Piece& piece) { Row(row, piece, scratch_); }

  // Checks one row and, while the piece's rows are good and wanted, adds
  // its record to the piece; `scratch` is a record's room for a row not
  // kept. Reads only what the header set, so pieces may be read at once.
  void Row(const CsvRow& row, Piece& piece, std::vector<uint8_t>& scratch);

  std::string WrongCount(size_t count) const;

  // The pieces' counts and bad rows summed in file order, and their
  // records appended in one go when every row was good.
  facilities::Result<ImportSummary> Finish(std::vector<Piece>& pieces);
  // The same added to what was taken before.
  facilities::Status Add(std::vector<Piece>& pieces);

  // `text` read as one piece on this thread, the header row first when it
  // has not been read.
  Piece ReadInOne(std::string_view text);
  // `text`, rows after the header row, read in pieces side by side;
  // nothing when the CSV is faulty in a piece, for one reader to report.
  std::optional<std::vector<Piece>> ReadSideBySide(std::string_view text, size_t threads);

  store::DbfTable& table_;
  const bool append_;
  std::vector<uint8_t> scratch_;  // room for a record not kept
  ImportShape shape_ = ImportShape::kNone;
  facilities::Status store_;
  size_t columns_ = 0;
  std::vector<Target> targets_;  // per column (DISCOTEL)
  DiscogsRows discogs_;
  // A piece to read `text` into, its records' room taken at once on this
  // thread when they are wanted: the room a block's records take is then
  // what they need, not twice that as a growing buffer's may be, and the
  // threads that read the pieces keep no memory of their own once done.
  Piece NewPiece(std::string_view text) const;

  // The records of `pieces` appended (aside, where it may be).
  facilities::Status Append(std::vector<Piece>& pieces);

  // Appending aside: the pieces whose records are being appended, on
  // `appender_`, and how the last append went (read once it is joined).
  bool aside_ = false;
  std::function<void()> appended_;
  std::vector<Piece> appending_;
  std::thread appender_;
  facilities::Status append_status_;

  // What was taken so far (Take).
  ImportSummary summary_;
  size_t lines_before_ = 0;
  bool header_read_ = false;
  bool stopped_ = false;  // the header row or the CSV was faulty: no more is read
};

}  // namespace exchange::importing
