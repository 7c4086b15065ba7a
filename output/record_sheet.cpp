/*
 * Writes labels and field values of the current record at fixed rows and columns through the
 * output router, which the caller has already pointed at the printer. Text is sent as the table
 * returns it, dates, counts and prices pass through pictures, and the times are right-aligned in
 * the width their field declares. A number that cannot be formatted prints as asterisks, so the
 * rest of the sheet keeps its place.
 */
#include "output/record_sheet.h"

#include <algorithm>
#include <charconv>

#include "facilities/file_system.h"
#include "store/catalogue_names.h"
#include "store/format/number_text.h"
#include "store/format/trim.h"
#include "toolkit/console_output.h"

namespace output {

// A value that cannot be written as digits gives a single "*", whatever its size.
std::string Digits(double value, int decimals) { return store::NumberDigits(value, decimals).value_or("*"); }

// Field names are compared in upper case, so `name` may come in any case. A name that matches no
// field is laid out 10 wide with no decimals. In a field 7 wide with 2 decimals, 3.45 becomes "
// 3.45".
std::string NumberInFieldWidth(store::Table& table, std::string_view name) {
  const double value = table.GetNumber(name);
  const std::string wanted = facilities::UpperCase(name);
  int width = 10, decimals = 0;
  for (const store::Field& field : table.raw().fields()) {
    if (field.name == wanted) {
      width = field.width;
      decimals = field.decimals;
    }
  }
  return store::NumberInWidth(value, width, decimals).value_or(std::string(static_cast<size_t>(width), '*'));
}

void PrintRecordSheet(ui::ActionContext& ctx) {
  store::Table& t = ctx.table;
  toolkit::OutputRouter& out = ctx.out;
  using toolkit::WriteAt;
  WriteAt(out, 1, 1, kHeadingMark);
  WriteAt(out, 2, 1, "Artist: ");
  WriteAt(out, 2, 10, t.GetText(store::kArtistField));
  WriteAt(out, 2, 55, "Catalog No: ");
  WriteAt(out, 2, 67, Digits(t.GetNumber(store::kCatalogField)));
  WriteAt(out, 3, 1, "Title:  ");
  WriteAt(out, 3, 10, t.GetText(store::kTitleField));
  WriteAt(out, 4, 1, "Type of Music: ");
  WriteAt(out, 4, 16, t.GetText(store::kTypeField));
  WriteAt(out, 5, 1, "CD Label: ");
  WriteAt(out, 5, 11, t.GetText(store::kLabelField));
  WriteAt(out, 6, 1, "Release Date: ");
  WriteAt(out, 6, 16, t.GetText(store::kReleaseField));
  WriteAt(out, 6, 52, "Date of Purchase:");
  WriteAt(out, 6, 69, t.Get(store::kPurchaseField), "99/99/99");
  // The label is 17 characters from column 1, so its last blank stands in column 17, where the
  // count then starts.
  WriteAt(out, 7, 1, "Number of Songs: ");
  // Overprints the label's trailing blank.
  WriteAt(out, 7, 17, t.Get(store::kSongCountField), "99");
  WriteAt(out, 7, 52, "Purchase Price: $");
  WriteAt(out, 7, 69, t.Get(store::kPriceField), "99.99");
  WriteAt(out, 8, 1, "Format (AAD), (ADD), (DAD), (DDD): ");
  WriteAt(out, 8, 36, t.GetText(store::kFormatField));
  WriteAt(out, 8, 52, "Total Time: ");
  WriteAt(out, 8, 64, NumberInFieldWidth(t, store::kLengthField));
  WriteAt(out, 11, 12, "Song Titles");
  WriteAt(out, 11, 55, "Time");
  // A count beyond the fifty slots (a table another tool wrote) prints the
  // slots there are.
  const int songs = store::SongCount(t.GetNumber(store::kSongCountField));
  // Song n stands on row 12 + n: the first on row 13, the fiftieth on row 62. With no songs the
  // sheet ends at the headings on row 11.
  for (int n = 1; n <= songs; ++n) {
    const std::string slot = std::to_string(n);
    WriteAt(out, 12 + n, 1, slot);
    WriteAt(out, 12 + n, 4, store::TrimRight(t.GetText(store::SongField(n))));
    WriteAt(out, 12 + n, 55, NumberInFieldWidth(t, store::MinSecField(n)));
  }
}

}  // namespace output
