/*
 * Lets the user pick a CD from the chooser and edit it in place, again and again until the chooser
 * returns 0. The record form runs first, because the song count left in it decides how many slots
 * the song pages show. Form and pages pass changed entries to store hooks that write into the
 * current record, so later steps read their values back from the table. The new total and the
 * rebuilt CD_ART come last, ready for the next chooser.
 */
#include "records/edit.h"

#include <string>
#include <vector>

#include "facilities/error_report.h"
#include "records/artist_order.h"
#include "records/chooser.h"
#include "records/record_form.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"
#include "ui/furniture.h"

namespace records {
namespace {

using facilities::Value;

// A value that holds no number counts as 0.
double NumberOf(const Value& value) {
  const double* number = std::get_if<double>(&value);
  return number != nullptr ? *number : 0;
}

// A store hook that writes the entry's value into the field `name` of the
// current record.
toolkit::FieldStore WriteTo(store::Table& table, std::string name) {
  // The hook keeps its own copy of the name but writes to whichever record is current when it
  // runs, so the table must stay on the chosen record until the form and pages are done.
  return [&table, name = std::move(name)](const Value& value) { table.Replace(name, value); };
}

}  // namespace

void EditRecord(ui::ActionContext& ctx, uint32_t recno) {
  facilities::ActiveRoutine active("EditRecord");
  toolkit::Console& console = ctx.console;
  store::Table& table = ctx.table;
  OpenInArtistOrder(table);
  table.Goto(recno);
  toolkit::ClearArea(console);
  toolkit::GetList getlist;
  toolkit::DropForm(getlist);

  RecordValues values;
  for (int entry = 0; entry < kRecordEntries; ++entry)
    values[static_cast<size_t>(entry)] = table.Get(RecordFieldName(entry));
  LayOutRecordForm(console, getlist, values,
                   [&table](int entry) { return WriteTo(table, RecordFieldName(entry)); });
  toolkit::WriteAt(console, 9, 50, "Total Time: ");
  toolkit::WriteAt(console, 9, 62, table.Get(store::kLengthField), "9999.99");
  toolkit::RunForm(console, getlist);

  // Read after the form has run, so a count typed there already applies.
  int n = store::SongCount(NumberOf(table.Get(store::kSongCountField)));
  std::array<Value, store::kSongSlots> songs, times;
  for (int k = 1; k <= n; ++k) {
    songs[static_cast<size_t>(k - 1)] = table.Get(store::SongField(k));
    times[static_cast<size_t>(k - 1)] = table.Get(store::MinSecField(k));
  }
  int laid_out = RunSongPages(
      console, n, songs, times, [&table](int k) { return WriteTo(table, store::SongField(k)); },
      [&table](int k) { return WriteTo(table, store::MinSecField(k)); });

  std::vector<double> mminsec;
  // Only the slots laid out count: times kept in slots beyond the song count stay out of the
  // total.
  for (int songix = 1; songix <= laid_out; ++songix)
    mminsec.push_back(NumberOf(table.Get(store::MinSecField(songix))));
  double ctime = 0;
  if (laid_out > 0) {
    ctime = TotalTime(mminsec);
    toolkit::SetColours(console, "w+/r,RG+/N,,,,");
    toolkit::WriteAt(console, 9, 50, "Total Time:  ");
    // Wide enough to cover the seven positions of the stored total shown
    // from column 62 before.
    std::string total = TimeText(ctime);
    // From column 63, six positions reach column 68, where the stored total ended: "8.15" gets two
    // blanks.
    if (total.size() < 6) total.resize(6, ' ');
    toolkit::WriteAt(console, 9, 63, total);
  }
  // Also written when no songs were laid out; the total then becomes 0.
  table.Replace(store::kLengthField, ctime);

  toolkit::SetColours(console, "rb/w");
  toolkit::ClearArea(console, 12, 19, 16, 49);
  toolkit::DrawFrame(console, 12, 19, 16, 49, toolkit::kSingleFrame);
  toolkit::WriteAt(console, 14, 20, "Updating files.  One Moment.");
  toolkit::SetColours(console, "w+/b,GR+/N");
  console.Refresh();
  RebuildArtistOrder(table);
}

void EditRecords(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("EditRecords");
  toolkit::SetColours(ctx.console, "w+/b,GR+/N");
  ctx.table.Open(store::kCatalogue);
  if (ctx.table.RecCount() == 0) {
    ui::ShowStatusBox(ctx.console, ui::StatusBox::kDatabaseEmpty);
    return;
  }
  for (;;) {
    OpenInArtistOrder(ctx.table);
    uint32_t recno = ChooseRecord(ctx, EditChooser());
    if (recno == 0) break;
    EditRecord(ctx, recno);
    ctx.table.CloseAll();
  }
  ctx.table.CloseAll();
}

}  // namespace records
