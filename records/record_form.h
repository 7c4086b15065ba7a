// The screens that adding and editing a CD share: the record form (eleven
// entries in a double frame headed "[DISCOTEL 3.1]") and the song pages
// (ten songs a page, each page its own form run).
//
// Adding edits working values that are stored when the CD is complete;
// editing binds each entry to the record's field, so that a changed value
// is written as the entry is left. Both are the same layout with a store
// hook or without one.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "facilities/value.h"
#include "store/catalogue_names.h"
#include "toolkit/console.h"
#include "toolkit/form.h"

namespace records {

// The entries of the record form in the order the cursor visits them.
enum RecordEntry {
  kArtist,
  kCatalog,
  kTitle,
  kType,
  kLabel,
  kRelease,
  kPurchase,
  kNoOfTrak,
  kPrice,
  kFormat,
  kDolby,
  kRecordEntries
};

// The field each entry of the record form edits.
const char* RecordFieldName(int entry);

// The values of the record form, indexed by RecordEntry.
using RecordValues = std::array<facilities::Value, kRecordEntries>;

// Makes the store hook of an entry (nullptr for none).
using StoreFor = std::function<toolkit::FieldStore(int entry)>;

// Writes the labels of the record form and adds its entries, then draws
// the double frame from row 1, column 0 to row 10, column 78 with
// "[DISCOTEL 3.1]" on it. The number of songs is checked to 1..50.
void LayOutRecordForm(toolkit::Console& console, toolkit::GetList& getlist, RecordValues& values,
                      const StoreFor& store_for = nullptr);

// The song pages of one CD: titles and times of songs 1..n, edited in
// `songs[k - 1]` and `times[k - 1]`, with the store hooks `song_store(k)`
// and `time_store(k)` when given. Writes the headings "Song Titles" and
// "Time", runs one form per page of ten songs and a last page for the
// rest (a cleared song area when n is a multiple of ten). A count outside
// 0..50 is taken as the nearest of them. Returns the number of songs laid
// out (TRAK - 1).
using SongStoreFor = std::function<toolkit::FieldStore(int song)>;
int RunSongPages(toolkit::Console& console, int n, std::array<facilities::Value, store::kSongSlots>& songs,
                 std::array<facilities::Value, store::kSongSlots>& times,
                 const SongStoreFor& song_store = nullptr, const SongStoreFor& time_store = nullptr);

}  // namespace records
