// The parallel reader of a large DISCOTEL export: the file is cut at line
// ends into pieces, each read on a thread of its own, and their results
// are put together in file order.
#include <system_error>
#include <thread>

#include "exchange/importer.h"

namespace exchange::importing {

using facilities::Result;
using facilities::Status;

std::optional<Result<ImportSummary>> Importer::RunInPieces(std::string_view csv, size_t threads) {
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

std::optional<std::vector<Piece>> Importer::ReadSideBySide(std::string_view text, size_t threads) {
  // The first cut falls after the first row, read as a piece of its own.
  const std::vector<std::string_view> texts = SplitCsvLines(text, threads);
  std::vector<Piece> pieces;
  for (std::string_view piece : texts) pieces.push_back(NewPiece(piece));
  auto read_piece = [&](size_t k) {
    Piece& piece = pieces[k];
    std::vector<uint8_t> scratch = scratch_;
    size_t failed_line = 0;
    Status s = ReadCsv(
        texts[k],
        [&](const CsvRow& row) {
          Row(row, piece, scratch);
          return true;
        },
        &failed_line, &piece.lines);
    if (!s.ok()) piece.malformed = true;
  };
  std::vector<std::thread> helpers;
  size_t next = 1;
  try {
    for (; next < texts.size(); ++next) helpers.emplace_back(read_piece, next);
  } catch (const std::system_error&) {
    // Fewer threads than pieces: the rest are read here.
  }
  read_piece(0);
  for (size_t k = next; k < texts.size(); ++k) read_piece(k);
  for (std::thread& helper : helpers) helper.join();
  for (const Piece& piece : pieces) {
    if (piece.malformed) return std::nullopt;
  }
  return pieces;
}

}  // namespace exchange::importing
