// The catalogue as CSV or JSON: every live record, all its fields, text as
// UTF-8.
//
// CSV: a header row of field names, then one row per CD, lines ended by
// CR LF, fields quoted where they need it. Text is given without the
// blanks that fill its field; a number with its field's decimals; the song
// fields of slots above the CD's NO_OF_TRAK are empty.
// JSON: a list with one object per CD: each field that is not a song field
// by its name, text as a string and numbers as numbers, LENGTH as
// {"time": "8:15", "seconds": 495}, and "songs", the list of the CD's songs
// as {"title", "time": "1:30", "seconds": 90}.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/catalogue_text.h"
#include "facilities/status.h"
#include "store/dbf_table.h"
#include "store/report_order.h"

namespace exchange {

enum class ExportFormat { kCsv, kJson };

// The export written one record at a time, for a caller that picks the
// records itself: Begin, then Add for each record made current, then End
// give what ExportCatalogue gives for the same records.
class ExportWriter {
 public:
  ExportWriter(store::DbfTable& table, ExportFormat format);

  // The header row (CSV) or the list's opening bracket (JSON).
  void Begin(std::string& out);
  // The table's current record.
  facilities::Status Add(std::string& out);
  // What closes the list (JSON).
  void End(std::string& out);

 private:
  store::DbfTable& table_;
  ExportFormat format_;
  std::vector<Column> columns_;
  bool has_count_ = false;
  size_t records_ = 0;
};

// Where the export goes: its text in pieces, in order, of about a
// megabyte each; a failure ends the export.
using ExportSink = std::function<facilities::Status(std::string_view text)>;

// The export of the open table, its records in `order`, into `sink`, a
// piece at a time: memory holds the order's keys, never the text.
facilities::Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order,
                                   ExportFormat format, const ExportSink& sink);
// The same appended to `out`.
facilities::Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order,
                                   ExportFormat format, std::string& out);

}  // namespace exchange
