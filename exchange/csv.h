// CSV text in and out (RFC 4180) over Debian's libcsv: rows read with the
// number of the line each begins on, and fields written quoted only where
// they need it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// lines may end with LF, CR LF or a CR alone, and each counts as one line. A quote inside a field that is not
// quoted, anything but a comma or a line end after a closing quote, or a quoted field that never ends is
// InvalidInput saying what is wrong, and *failed_line (when given) is the line. *lines (when given) is the
// number of lines read.
facilities::Status ReadCsv(std::string_view text, const std::function<bool(const CsvRow&)>& row,
                           size_t* failed_line = nullptr, size_t* lines = nullptr);

// The number of the line (1 for the first) that the byte at `offset` of
// `text` is on, lines ending as ReadCsv reads them.
size_t LineAt(std::string_view text, size_t offset);

// The length of the first row of `text` up to and with its line end (LF,
// CR LF or a CR alone; blank lines before it included); npos when no line
// end outside quotes follows it yet.
size_t FirstRowEnd(std::string_view text);

// Cuts `text` just after its first line end outside quotes (after the
// header row, in a file that has one), and the rest into at most `parts`
// stretches of about equal size, each cut just after a line end outside
// quotes; together the pieces are the text, in order. Where
// the text keeps the rules ReadCsv reads by (a quote only opens a quoted
// field, doubles inside one or closes it), reading the pieces one after
// another gives the rows that reading the whole does, and a piece that
// holds the text's first fault fails on it as the whole does; the pieces
// after a fault may be cut anywhere.
std::vector<std::string_view> SplitCsvLines(std::string_view text, size_t parts);

// The length of `text` up to and with its last LF outside quotes (0 when
// it has none): the rows that are whole, for a reader of a file that comes
// a block at a time. `text` begins a row.
size_t WholeRowsLength(std::string_view text);

// The LFs outside quotes in `text`, which begins a row: as many as its
// rows that end with an LF (blank lines among them), to make room for them.
size_t CountRowEnds(std::string_view text);

// Appends `field` to `out`, between quotes with its quotes doubled when it
// holds a comma, a quote, a CR or an LF, else as it is.
void AppendCsvField(std::string& out, std::string_view field);

}  // namespace exchange
