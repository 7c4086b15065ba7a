/*
 * Lays out the entry screens for a CD's details and its songs. One table supplies position, label,
 * field name and picture for the record form, and the field name lookup reads that same table, so
 * the two can't drift apart. The record form is only filled into the caller's list, which the
 * caller then runs. The song pages build and run their own lists, one after another.
 */
#include "records/record_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/catalogue_names.h"
#include "toolkit/draw.h"

namespace records {
namespace {

const std::string kLongText = "!" + std::string(40, 'X');

struct EntryLayout {
  int row;
  int col;
  const char* label;
  const char* field;
  std::string picture;
};

// Rows stand in RecordEntry order, because the entry number is the index. It must be from 0 to
// kRecordEntries - 1; nothing here checks it.
const EntryLayout& Layout(int entry) {
  static const EntryLayout layouts[kRecordEntries] = {
      {2, 1, "Artist: ", store::kArtistField, kLongText},
      {2, 55, "Catalog No: ", store::kCatalogField, "9999999999"},
      {3, 1, "Title:  ", store::kTitleField, kLongText},
      {4, 1, "Type of Music: ", store::kTypeField, "!" + std::string(20, 'X')},
      {5, 1, "CD Label: ", store::kLabelField, kLongText},
      {6, 1, "Release Date: ", store::kReleaseField, "!XXXX"},
      {6, 52, "Date of Purchase:", store::kPurchaseField, "99/99/99"},
      {7, 1, "Number of Songs: ", store::kSongCountField, "99"},
      {7, 52, "Purchase Price: $", store::kPriceField, "99.99"},
      {8, 1, "Format (AAD), (ADD), (DAD), (DDD): ", store::kFormatField, "!AAA"},
      {9, 1, "Dolby Noise Reduction (Y/N): ", store::kDolbyField, "Y"},
  };
  return layouts[entry];
}

}  // namespace

const char* RecordFieldName(int entry) { return Layout(entry).field; }

void LayOutRecordForm(toolkit::Console& console, toolkit::GetList& getlist, RecordValues& values,
                      const StoreFor& store_for) {
  for (int entry = 0; entry < kRecordEntries; ++entry) {
    const EntryLayout& e = Layout(entry);
    toolkit::WriteAt(console, e.row, e.col, e.label);
    // One blank column follows the label: "Artist: " at column 1 is 8 long, so its entry starts at
    // 10.
    int entry_col = e.col + static_cast<int>(std::strlen(e.label)) + 1;
    toolkit::FieldCheck check = entry == kNoOfTrak ? toolkit::RangeCheck(1, store::kSongSlots) : nullptr;
    toolkit::AddField(console, getlist, e.row, entry_col, values[static_cast<size_t>(entry)], e.picture,
                      std::move(check), store_for ? store_for(entry) : nullptr);
  }
  toolkit::DrawFrame(console, 1, 0, 10, 78, toolkit::kDoubleFrame);
  // Comes after the frame because row 1 is the frame's top edge, which would otherwise be drawn
  // over the heading.
  toolkit::WriteAt(console, 1, 5, "[DISCOTEL 3.1]");
}

int RunSongPages(toolkit::Console& console, int n, std::array<facilities::Value, store::kSongSlots>& songs,
                 std::array<facilities::Value, store::kSongSlots>& times, const SongStoreFor& song_store,
                 const SongStoreFor& time_store) {
  // Keeps the index trak - 1 inside both arrays.
  n = std::clamp(n, 0, store::kSongSlots);
  toolkit::WriteAt(console, 11, 12, "Song Titles");
  toolkit::WriteAt(console, 11, 55, "Time");
  if (n <= 0) return 0;
  int trak = 1;
  // One page of `rows` songs from TRAK on, then its form run.
  auto page = [&](int rows) {
    // A short last page would otherwise leave songs of the page before on its lower rows.
    toolkit::ClearArea(console, 12, 1, 22, 78);
    toolkit::GetList getlist;
    for (int row = 13; row < 13 + rows; ++row, ++trak) {
      char number[16];
      std::snprintf(number, sizeof number, "%10d", trak);
      toolkit::WriteAt(console, row, 1, number);
      size_t slot = static_cast<size_t>(trak - 1);
      toolkit::AddField(console, getlist, row, 12, songs[slot], kLongText, nullptr,
                        song_store ? song_store(trak) : nullptr);
      toolkit::AddField(console, getlist, row, 55, times[slot], "99.99", nullptr,
                        time_store ? time_store(trak) : nullptr);
    }
    toolkit::RunForm(console, getlist);
  };
  // With n = 23, two full pages show songs 1 to 20 and the last shows 21 to 23. trak runs on
  // across pages and ends at 24, so 23 is returned.
  for (int p = 0; p < n / 10; ++p) page(10);
  page(n - 10 * (n / 10));
  return trak - 1;
}

}  // namespace records
