#include "exchange/import.h"

#include <algorithm>
#include <cstring>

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

void Importer::Row(const CsvRow& row, Piece& piece, std::vector<uint8_t>& scratch) {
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
      discogs_.Put(row.fields, record, state);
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

std::string Importer::WrongCount(size_t count) const {
  return std::to_string(count) + (count == 1 ? " value" : " values") + " where the header row has " +
         std::to_string(columns_) + " columns";
}

Result<ImportSummary> Importer::Finish(std::vector<Piece>& pieces) {
  ImportSummary summary;
  summary.shape = shape_;
  summary.first_catalog = discogs_.first_catalog();
  summary.last_catalog = discogs_.last_catalog();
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

}  // namespace importing

facilities::Result<ImportSummary> ImportCsv(std::string_view csv, store::DbfTable& table, bool append, size_t threads) {
  if (!table.is_open()) return facilities::Status::InvalidInput("no table is open");
  if (csv.substr(0, 3) == "\xEF\xBB\xBF") csv.remove_prefix(3);  // a spreadsheet's byte-order mark
  if (threads == 0) threads = std::min<size_t>(facilities::UsableProcessors(), csv.size() / importing::kLeastPiece);
  if (threads > 1) {
    if (auto summary = importing::Importer(table, append).RunInPieces(csv, threads)) return std::move(*summary);
  }
  return importing::Importer(table, append).Run(csv);
}

}  // namespace exchange
