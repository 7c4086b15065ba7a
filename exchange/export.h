// The catalogue as CSV or JSON: every live record, all its fields, text as
// UTF-8.
//
// CSV: a header row of field names, then one row per CD, lines ended by
// CR LF, fields quoted where they need it. Text is given without the
// blanks that fill its field; a number with its field's decimals; the song
// fields of slots above the CD's NO_OF_TRAK are empty.
// JSON: a list with one object per CD: each field that is not a song field
// by its name, text as a string and numbers as numbers, and "songs", the
// list of the CD's songs as {"title", "time"}.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "store/report_order.h"
#include "facilities/status.h"
#include "store/dbf_table.h"

namespace exchange {

enum class ExportFormat { kCsv, kJson };

// Where the export goes: its text in pieces, in order, of about a
// megabyte each; a failure ends the export.
using ExportSink = std::function<facilities::Status(std::string_view text)>;

// The export of the open table, its records in `order`, into `sink`, a
// piece at a time: memory holds the order's keys, never the text.
facilities::Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order, ExportFormat format,
                                   const ExportSink& sink);
// The same appended to `out`.
facilities::Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order, ExportFormat format,
                                   std::string& out);

}  // namespace exchange
