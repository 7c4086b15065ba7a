/*
 * Turns CSV rows into catalogue records and appends them to the table, from the whole text at once
 * (ImportCsv) or block by block (CsvImport). Both drive an Importer: Header settles the shape and
 * the column targets, Row builds a fixed-length record in a Piece from each later row, and Add
 * joins the pieces in file order and passes them to Append while no row has been bad. Table
 * failures travel as a Status, bad rows as errors in the summary. CsvImport takes its Feed calls
 * in file order, then one Finish.
 */
#include "exchange/import.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "exchange/importer.h"
#include "facilities/file_system.h"
#include "facilities/processors.h"

namespace exchange {
namespace importing {

using facilities::Result;
using facilities::Status;

Result<ImportSummary> Importer::Run(std::string_view csv) {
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
  // A failed Start also makes Header return false, so the table's failure is returned before the
  // read is judged as CSV.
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

// False stops the read: either store_ holds a table failure or piece has an error for the header
// row. Only a header that is not Discogs's is matched against the field names.
bool Importer::Header(const CsvRow& row, Piece& piece) {
  columns_ = row.fields.size();
  if (auto places = DiscogsPlaces(row.fields)) {
    shape_ = ImportShape::kDiscogs;
    store_ = discogs_.Start(std::move(*places), table_);
    return store_.ok();
  }
  std::vector<bool> seen(table_.fields().size(), false);
  std::string unknown;  // the first kListedErrors unknown columns
  size_t unknown_count = 0;
  for (const std::string& name : row.fields) {
    const store::Field* field = FieldNamed(table_, Trim(name));
    if (field == nullptr) {
      // Unknown names are all counted but only the first 20 kept, so 21 of them end in "and 1 more
      // are not a field".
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
    if (unknown_count > kListedErrors)
      unknown += " and " + std::to_string(unknown_count - kListedErrors) + " more";
    piece.Error(row.line,
                "the header row is neither DISCOTEL's own export (the catalogue's field names) nor a"
                " Discogs collection export (Catalog#, Artist, Title, Label, ..., Date Added): " +
                    unknown + (unknown_count == 1 ? " is" : " are") + " not a field of the catalogue");
    return false;
  }
  shape_ = ImportShape::kDiscotel;
  return true;
}

// Builds the record at the end of piece.records or, once a bad row has made records useless, in
// scratch, whose size is the record length. Threads running this side by side each need their own
// piece and scratch; summary_ is only read here and changes in Add, after they are joined.
void Importer::Row(const CsvRow& row, Piece& piece, std::vector<uint8_t>& scratch) {
  const size_t length = scratch.size();
  const bool keep = append_ && piece.error_count == 0 && summary_.error_count == 0;
  const size_t at = piece.records.size();
  uint8_t* record = scratch.data();
  if (keep) {
    piece.records.resize(at + length);
    record = piece.records.data() + at;
  }
  std::memcpy(record, table_.blank_record().data(), length);
  RowState state;
  if (shape_ == ImportShape::kDiscogs) {
    // With 12 columns and Date Added the tenth, rows of 10 to 12 values pass; 9 or 13 are refused.
    if (row.fields.size() > columns_) {
      state.error = WrongCount(row.fields.size());
    } else if (row.fields.size() < discogs_.least_values()) {
      state.error = WrongCount(row.fields.size()) + "; a row may end early only after Date Added";
    } else {
      discogs_.Put(row.fields, record, state);
    }
  } else if (row.fields.size() != columns_) {
    state.error = WrongCount(row.fields.size());
  } else {
    for (size_t i = 0; i < columns_ && state.error.empty(); ++i) {
      PutValue(targets_[i], row.fields[i], record, state);
    }
  }
  // The record begun for a bad row stays in piece.records, but the piece's error keeps Add from
  // appending it. Its cut values go uncounted.
  if (!state.error.empty()) {
    piece.Error(row.line, std::move(state.error));
    return;
  }
  piece.cut += state.cut;
  piece.approximated += state.approximated;
  piece.replaced += state.replaced;
  ++piece.cds;
}

std::string Importer::WrongCount(size_t count) const {
  return std::to_string(count) + (count == 1 ? " value" : " values") + " where the header row has " +
         std::to_string(columns_) + " columns";
}

Result<ImportSummary> Importer::Finish(std::vector<Piece>& pieces) {
  DISCOTEL_RETURN_IF_ERROR(Add(pieces));
  ImportSummary summary = std::move(summary_);
  summary.shape = shape_;
  summary.first_catalog = discogs_.first_catalog();
  summary.last_catalog = discogs_.last_catalog();
  return summary;
}

Status Importer::Add(std::vector<Piece>& pieces) {
  if (!store_.ok()) return store_;
  ImportSummary& summary = summary_;
  for (Piece& piece : pieces) {
    summary.cds += piece.cds;
    summary.values_cut += piece.cut;
    summary.characters_approximated += piece.approximated;
    summary.characters_replaced += piece.replaced;
    for (RowError& error : piece.errors) {
      if (summary.errors.size() < kListedErrors)
        summary.errors.push_back({error.line + lines_before_, error.reason});
    }
    summary.error_count += piece.error_count;
    lines_before_ += piece.lines;
  }
  if (append_ && summary.ok()) return Append(pieces);
  return Status::Ok();
}

// The appending thread uses this object's members, and destroying a joinable std::thread ends the
// program.
Importer::~Importer() {
  if (appender_.joinable()) appender_.join();
}

void Importer::AppendAside(std::function<void()> appended) {
  aside_ = true;
  appended_ = std::move(appended);
}

// The join comes first because the thread reads appending_ and writes append_status_. The status
// is kept, so later calls return a failure again.
Status Importer::Appended() {
  if (appender_.joinable()) appender_.join();
  appending_.clear();
  return append_status_;
}

Status Importer::Append(std::vector<Piece>& pieces) {
  // The block before is appended first; after a failed append nothing more is.
  DISCOTEL_RETURN_IF_ERROR(Appended());
  // The records move into a member because the thread may outlive the caller's vector.
  appending_ = std::move(pieces);
  auto append = [this] {
    std::vector<std::span<const uint8_t>> records;
    for (const Piece& piece : appending_) records.emplace_back(piece.records);
    append_status_ = table_.AppendRecords(records);
    if (append_status_.ok() && appended_) appended_();
  };
  // With a thread, Ok means only that the append has begun; a failure comes back from the next
  // Append or from CsvImport::Finish. Otherwise append and appended_ run on the calling thread.
  if (aside_ && shape_ == ImportShape::kDiscotel) {
    try {
      appender_ = std::thread(append);
      return Status::Ok();
    } catch (const std::system_error&) {
      // Appended here instead.
    }
  }
  append();
  return Appended();
}

Piece Importer::NewPiece(std::string_view text) const {
  Piece piece;
  if (append_ && summary_.error_count == 0) piece.records.reserve((CountRowEnds(text) + 1) * scratch_.size());
  return piece;
}

Piece Importer::ReadInOne(std::string_view text) {
  Piece piece = header_read_ ? NewPiece(text) : Piece();
  size_t failed_line = 0;
  Status read = ReadCsv(
      text,
      [&](const CsvRow& row) {
        if (!header_read_) {
          header_read_ = true;
          if (Header(row, piece)) return true;
          stopped_ = true;
          return false;
        }
        Row(row, piece);
        return true;
      },
      &failed_line, &piece.lines);
  if (!read.ok()) {
    piece.Error(failed_line, read.message());
    stopped_ = true;
  }
  return piece;
}

Status Importer::Take(std::string_view text, size_t threads) {
  std::vector<Piece> pieces;
  if (!header_read_ && !stopped_) {
    // The header row is read alone first, because shape_ must be known before the rest can be
    // shared out among threads.
    const size_t end = FirstRowEnd(text);
    const std::string_view head = end == std::string_view::npos ? text : text.substr(0, end);
    pieces.push_back(ReadInOne(head));
    text.remove_prefix(head.size());
  }
  if (!stopped_ && !text.empty()) {
    std::optional<std::vector<Piece>> side;
    // An empty result means a piece was malformed: its pieces are dropped and one reader goes over
    // the same text, reporting the fault's line and stopping there.
    if (threads > 1 && shape_ == ImportShape::kDiscotel) side = ReadSideBySide(text, threads);
    if (side) {
      for (Piece& piece : *side) pieces.push_back(std::move(piece));
    } else {
      pieces.push_back(ReadInOne(text));
    }
  }
  return Add(pieces);
}

ImportSummary Importer::Summary() {
  if (!header_read_ && !stopped_) {
    // On line 1 however many blank lines there were.
    summary_.errors.push_back({1, "the file is empty: a header row of column names comes first"});
    ++summary_.error_count;
  }
  ImportSummary summary = std::move(summary_);
  summary.shape = shape_;
  summary.first_catalog = discogs_.first_catalog();
  summary.last_catalog = discogs_.last_catalog();
  return summary;
}

}  // namespace importing

CsvImport::CsvImport(store::DbfTable& table, bool append, size_t threads, size_t block,
                     std::function<void()> appended)
    : importer_(std::make_unique<importing::Importer>(table, append)),
      threads_(threads),
      block_(block),
      table_open_(table.is_open()) {
  if (append && appended && facilities::UsableProcessors() > 1) importer_->AppendAside(std::move(appended));
}

CsvImport::~CsvImport() = default;

facilities::Status CsvImport::Feed(std::string_view text) {
  if (!table_open_) return facilities::Status::InvalidInput("no table is open");
  pending_ += text;
  if (pending_.size() < block_) return facilities::Status::Ok();
  // Of 300 bytes whose last whole row ends at 280, 280 are read and 20 wait for more. A row longer
  // than the block gives 0 and keeps gathering.
  const size_t whole = WholeRowsLength(pending_);
  if (whole == 0) return facilities::Status::Ok();
  facilities::Status s = Take(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
  return s;
}

facilities::Result<ImportSummary> CsvImport::Finish() {
  if (!table_open_) return facilities::Status::InvalidInput("no table is open");
  DISCOTEL_RETURN_IF_ERROR(Take(pending_));
  pending_.clear();
  DISCOTEL_RETURN_IF_ERROR(importer_->Appended());
  return importer_->Summary();
}

facilities::Status CsvImport::Take(std::string_view text) {
  // The mark can only open the file. Feed passes on whole rows, so its three bytes arrive together
  // however finely the file was fed.
  if (first_) {
    first_ = false;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a spreadsheet's byte-order mark
  }
  if (text.empty()) return facilities::Status::Ok();
  const size_t threads =
      threads_ != 0 ? threads_
                    : std::min<size_t>(facilities::UsableProcessors(), text.size() / importing::kLeastPiece);
  return importer_->Take(text, threads);
}

facilities::Result<ImportSummary> ImportCsv(std::string_view csv, store::DbfTable& table, bool append,
                                            size_t threads) {
  if (!table.is_open()) return facilities::Status::InvalidInput("no table is open");
  if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);  // a spreadsheet's byte-order mark
  if (threads == 0)
    threads = std::min<size_t>(facilities::UsableProcessors(), csv.size() / importing::kLeastPiece);
  if (threads > 1) {
    // An empty result comes before anything is appended, so a fresh Importer can read the text
    // from the start without the first one's columns and counts. A table failure is returned, not
    // tried again.
    if (auto summary = importing::Importer(table, append).RunInPieces(csv, threads))
      return std::move(*summary);
  }
  return importing::Importer(table, append).Run(csv);
}

}  // namespace exchange
