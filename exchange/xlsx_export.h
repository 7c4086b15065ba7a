// The catalogue as a spreadsheet (xlsx), written with libxlsxwriter: one
// row per CD under a header row of field names that stays in view.
//
// Text is text (UTF-8, without the blanks that fill its field), numbers are
// numbers with their field's decimals, PRICE in dollars and cents, song
// times and LENGTH durations of minutes and seconds ([m]:ss) that add up
// as the song-time total does, PURCHASE a date where it is a valid
// MM/DD/YY date (00-68 in the 2000s, 69-99 in the 1900s) and its text where
// it is not, RELEASE a number where it is digits alone. The song cells of
// slots above the CD's NO_OF_TRAK are empty, as in the CSV export. Rows are
// written one by one and not kept (libxlsxwriter's constant memory mode),
// so the memory used does not grow with the catalogue.
#pragma once

#include <string>

#include "facilities/status.h"
#include "store/dbf_table.h"
#include "store/report_order.h"

namespace exchange {

// Writes the open table, its records in `order`, as an xlsx workbook to the
// file `path` (created or overwritten). A file that cannot be written is
// an IoError naming the reason; the caller removes what may be left of it.
facilities::Status ExportCatalogueXlsx(store::DbfTable& table, const store::ReportOrder& order,
                                       const std::string& path);

}  // namespace exchange
