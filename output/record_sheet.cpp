#include "output/record_sheet.h"

#include <algorithm>
#include <charconv>

#include "facilities/console_output.h"
#include "facilities/file_system.h"

namespace output {

namespace {

constexpr int kSongSlots = 50;

}  // namespace

std::string Digits(double value, int decimals) {
  char text[400];  // the longest fixed form of a double
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return "*";
  return std::string(text, end);
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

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
  std::string digits = Digits(value, decimals);
  if (digits.size() > static_cast<size_t>(width)) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - digits.size(), ' ') + digits;
}

void PrintRecordSheet(ui::ActionContext& ctx) {
  store::Table& t = ctx.table;
  facilities::OutputRouter& out = ctx.out;
  using facilities::SAY_AT;
  SAY_AT(out, 1, 1, kHeadingMark);
  SAY_AT(out, 2, 1, "Artist: ");
  SAY_AT(out, 2, 10, t.GetText("ARTIST"));
  SAY_AT(out, 2, 55, "Catalog No: ");
  SAY_AT(out, 2, 67, Digits(t.GetNumber("CATALOG")));
  SAY_AT(out, 3, 1, "Title:  ");
  SAY_AT(out, 3, 10, t.GetText("TITLE"));
  SAY_AT(out, 4, 1, "Type of Music: ");
  SAY_AT(out, 4, 16, t.GetText("TYPE"));
  SAY_AT(out, 5, 1, "CD Label: ");
  SAY_AT(out, 5, 11, t.GetText("LABEL"));
  SAY_AT(out, 6, 1, "Release Date: ");
  SAY_AT(out, 6, 16, t.GetText("RELEASE"));
  SAY_AT(out, 6, 52, "Date of Purchase:");
  SAY_AT(out, 6, 69, t.Get("PURCHASE"), "99/99/99");
  SAY_AT(out, 7, 1, "Number of Songs: ");
  // Overprints the label's trailing blank.
  SAY_AT(out, 7, 17, t.Get("NO_OF_TRAK"), "99");
  SAY_AT(out, 7, 52, "Purchase Price: $");
  SAY_AT(out, 7, 69, t.Get("PRICE"), "99.99");
  SAY_AT(out, 8, 1, "Format (AAD), (ADD), (DAD), (DDD): ");
  SAY_AT(out, 8, 36, t.GetText("FORMAT"));
  SAY_AT(out, 8, 52, "Total Time: ");
  SAY_AT(out, 8, 64, NumberInFieldWidth(t, "LENGTH"));
  SAY_AT(out, 11, 12, "Song Titles");
  SAY_AT(out, 11, 55, "Time");
  // A count beyond the fifty slots (a table another tool wrote) prints the
  // slots there are.
  const int songs = std::clamp(static_cast<int>(t.GetNumber("NO_OF_TRAK")), 0, kSongSlots);
  for (int n = 1; n <= songs; ++n) {
    const std::string slot = std::to_string(n);
    SAY_AT(out, 12 + n, 1, slot);
    SAY_AT(out, 12 + n, 4, TrimRight(t.GetText("SONG" + slot)));
    SAY_AT(out, 12 + n, 55, NumberInFieldWidth(t, "MINSEC" + slot));
  }
}

}  // namespace output
