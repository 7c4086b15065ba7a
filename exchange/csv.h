// CSV text in and out (RFC 4180) over Debian's libcsv: rows read with the
// number of the line each begins on, and fields written quoted only where
// they need it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "facilities/status.h"

namespace exchange {

// One row of a CSV file: the line it begins on (1 for the first line; a
// quoted field may run over several lines) and its fields.
struct CsvRow {
  size_t line = 0;
  std::span<const std::string> fields;
};

// Reads `text` row by row and hands each row to `row`, which returns false
// to stop. Blank lines are no rows; blanks around a field are part of it;
// lines may end with LF or CR LF. A quote inside a field that is not quoted,
// anything but a comma or a line end after a closing quote, or a quoted
// field that never ends is InvalidInput saying what is wrong, and
// *failed_line (when given) is the line.
facilities::Status ReadCsv(std::string_view text, const std::function<bool(const CsvRow&)>& row,
                           size_t* failed_line = nullptr);

// Appends `field` to `out`, between quotes with its quotes doubled when it
// holds a comma, a quote, a CR or an LF, else as it is.
void AppendCsvField(std::string& out, std::string_view field);

}  // namespace exchange
