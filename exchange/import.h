// Rows of a CSV file appended to the catalogue table. Two shapes are told
// apart by their header row:
//
// - DISCOTEL's own export: a header of field names, in any order and any
//   subset; each value is stored as it stands (an empty one leaves the
//   field blank), so an export imported into an emptied table gives back
//   the same records.
// - A Discogs collection export (Catalog#, Artist, Title, Label, Format,
//   Rating, Released, release_id, CollectionFolder, Date Added, ...):
//   artist, title and label as the add form stores them (upper case; the
//   artist "EMPTY RECORD" when there is none; the " (2)" that tells two
//   names apart dropped), Released as RELEASE (the year), Date Added as
//   PURCHASE (MM/DD/YY), catalog numbers counted on from the highest in
//   the table (so the last row, the last record, holds the highest and the
//   add form's proposal follows it), every other field blank or 0.
//
// Text that does not fit its field is cut, and a character that CP437
// lacks is written in its closest form (facilities::ClosestCp437Form: ř as
// r, – as -), or as "?" where it has none; all three are counted. Every row is checked: a wrong
// number of values, a number that does not parse or fit, a song time that
// is not minutes.seconds, text that is not UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/status.h"
#include "store/dbf_table.h"

namespace exchange {

enum class ImportShape { kNone, kDiscotel, kDiscogs };

struct RowError {
  size_t line = 0;
  std::string reason;
};

// How many bad rows an import lists; the rest are counted.
constexpr size_t kListedErrors = 20;

struct ImportSummary {
  ImportShape shape = ImportShape::kNone;
  size_t cds = 0;                      // rows appended, or that would be
  size_t values_cut = 0;               // values cut to their field's width
  size_t characters_approximated = 0;  // characters CP437 lacks written in their closest form
  size_t characters_replaced = 0;      // characters written as "?" (or a lone combining mark left out)
  double first_catalog = 0;            // the catalog numbers given (Discogs)
  double last_catalog = 0;
  std::vector<RowError> errors;  // the first kListedErrors
  size_t error_count = 0;
  bool ok() const { return error_count == 0; }
};

// Reads the CSV text `csv` and checks every row against the open table.
// With `append`, and only when every row is good, the rows are appended in
// one go (DbfTable::AppendRecords) after the last is checked: a bad row
// appends nothing. A failing table operation is returned as the Status;
// a caller that must write all or nothing then drops its copy of the
// table. The file is read in pieces side by side, one a thread, on up to
// `threads` threads (0: as many as the process may run on, fewer for a
// small file), with the same result as one reader.
facilities::Result<ImportSummary> ImportCsv(std::string_view csv, store::DbfTable& table, bool append,
                                            size_t threads = 0);

namespace importing {
class Importer;
}  // namespace importing

// The same import fed its CSV text a block at a time, so that neither the
// file nor its records are ever held whole: rows are checked a few
// megabytes at a time (side by side as above) and, with `append`, their
// records appended to the table as they are checked, until the first bad
// row, from which on nothing more is appended and the rest is only checked
// and counted. A caller that must write all or nothing imports into a copy
// of the table that it drops when the summary has a bad row. The summary is
// the one ImportCsv gives for the whole text.
class CsvImport {
 public:
  // How much text is gathered before its whole rows are read.
  static constexpr size_t kBlock = size_t{4} << 20;

  // `threads` as for ImportCsv, for each block. With `appended`, where the
  // process may run on more than one processor, each block's records are
  // appended on a thread of their own while the next block is read, and
  // `appended` is called on that thread after each append: the caller
  // touches the table only from `appended`, or once Finish has returned.
  CsvImport(store::DbfTable& table, bool append, size_t threads = 0, size_t block = kBlock,
            std::function<void()> appended = {});
  ~CsvImport();

  // The next bytes of the file, any number.
  facilities::Status Feed(std::string_view text);
  // The file has ended.
  facilities::Result<ImportSummary> Finish();

 private:
  facilities::Status Take(std::string_view text);

  std::unique_ptr<importing::Importer> importer_;
  const size_t threads_;  // 0: as many as a block is worth
  const size_t block_;
  const bool table_open_;
  bool first_ = true;
  std::string pending_;  // text fed and not yet read: at most a block and a row
};

// What the import did (or, for a dry run, would do), in a line or two.
std::string SummaryText(const ImportSummary& summary, bool dry_run);
// The bad rows: one line each, "line N: reason", then how many more.
std::string ErrorText(const ImportSummary& summary);

}  // namespace exchange
