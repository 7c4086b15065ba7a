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

#include <string>

#include "store/report_order.h"
#include "facilities/status.h"
#include "store/dbf_table.h"

namespace exchange {

enum class ExportFormat { kCsv, kJson };

// Appends the export of the open table, its records in `order`, to `out`.
facilities::Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order, ExportFormat format,
                                   std::string& out);

}  // namespace exchange
