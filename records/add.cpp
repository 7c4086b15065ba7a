/*
 * Takes new CDs from the keyboard one at a time: blank working values are laid out as a form, the
 * song pages fill two arrays, and the texts, the total and the songs are gathered into one list of
 * fields for the table. The loop opens the catalogue for each CD and the routine for one CD closes
 * it, so the closing question is asked with the table closed. The artist order is rebuilt once,
 * after the loop. Both ways of proposing a catalog number share one rule.
 */
#include "records/add.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "facilities/cp437.h"
#include "facilities/error_report.h"
#include "facilities/file_system.h"
#include "records/artist_order.h"
#include "records/record_form.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"
#include "toolkit/colour.h"
#include "toolkit/draw.h"
#include "ui/furniture.h"

namespace records {
namespace {

using facilities::Value;

std::string Blanks(size_t n) { return std::string(n, ' '); }

bool AllBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// Throws std::bad_variant_access for a value that holds a number, so it is for text entries only.
std::string& TextOf(Value& value) { return std::get<std::string>(value); }

// The working values of a new CD, with the proposed catalog number.
RecordValues FreshValues(double catalog) {
  RecordValues v;
  v[kArtist] = Blanks(40);
  v[kCatalog] = catalog;
  v[kTitle] = Blanks(40);
  v[kType] = Blanks(20);
  v[kLabel] = Blanks(40);
  v[kRelease] = Blanks(4);
  v[kPurchase] = Blanks(8);
  v[kNoOfTrak] = 0.0;
  v[kPrice] = 0.0;
  v[kFormat] = Blanks(3);
  v[kDolby] = Blanks(1);
  return v;
}

// One CD from its form to its record. The table is open on entry and
// closed on return.
void AddOneCd(ui::ActionContext& ctx) {
  toolkit::Console& console = ctx.console;
  store::Table& table = ctx.table;
  toolkit::ClearArea(console);

  RecordValues v = FreshValues(ProposedCatalog(table));
  std::array<Value, store::kSongSlots> msong, mminsec;
  msong.fill(Blanks(40));
  mminsec.fill(0.0);

  toolkit::GetList getlist;
  LayOutRecordForm(console, getlist, v);
  toolkit::RunForm(console, getlist);

  int n = store::SongCount(std::get<double>(v[kNoOfTrak]));
  int songs = RunSongPages(console, n, msong, mminsec);

  // Without songs this stays 0, is stored as the length, and no total is shown.
  double ctime = 0;
  if (songs > 0) {
    std::vector<double> times;
    for (int k = 0; k < songs; ++k) times.push_back(std::get<double>(mminsec[static_cast<size_t>(k)]));
    // The digits after the point are seconds: 3.45 and 4.30 make 8.15, not 7.75.
    ctime = TotalTime(times);
    toolkit::SetColours(console, "w+/r,RG+/N,,,,");
    toolkit::WriteAt(console, 9, 50, "Total Time: ");
    toolkit::WriteAt(console, 9, 62, TimeText(ctime));
  }

  // A form left at once has a blank artist; its record is stored all the same, under this text.
  if (AllBlank(TextOf(v[kArtist]))) {
    v[kArtist] = std::string("EMPTY RECORD");
  } else {
    v[kArtist] = facilities::Cp437UpperCase(TextOf(v[kArtist]));
  }
  for (int entry : {kTitle, kLabel, kType, kFormat}) {
    v[static_cast<size_t>(entry)] = facilities::Cp437UpperCase(TextOf(v[static_cast<size_t>(entry)]));
  }

  std::vector<std::pair<std::string, Value>> fields;
  for (int entry : {kArtist, kTitle, kLabel})
    fields.emplace_back(RecordFieldName(entry), v[static_cast<size_t>(entry)]);
  fields.emplace_back(store::kLengthField, ctime);
  for (int entry : {kType, kCatalog, kRelease, kNoOfTrak, kDolby, kFormat, kPurchase, kPrice}) {
    fields.emplace_back(RecordFieldName(entry), v[static_cast<size_t>(entry)]);
  }
  // Slots past the last song are left out of the list. Song k lies at index k - 1.
  for (int k = 1; k <= songs; ++k) {
    fields.emplace_back(store::SongField(k),
                        facilities::Cp437UpperCase(TextOf(msong[static_cast<size_t>(k - 1)])));
    fields.emplace_back(store::MinSecField(k), mminsec[static_cast<size_t>(k - 1)]);
  }
  // The whole record in one write: a run killed now leaves the CD out or
  // in, never half of it.
  table.AppendRecord(fields);

  ui::ShowStatusBox(console, ui::StatusBox::kUpdatingDataFiles);
  console.Refresh();
  table.CloseAll();
}

}  // namespace

namespace {
// After 7 comes 8; after 9999999999 the same number is proposed again.
double CatalogAfter(double last) { return std::min(last + 1, kMaxCatalog); }
}  // namespace

double ProposedCatalog(store::Table& table) {
  table.GoBottom();
  return CatalogAfter(table.GetNumber(store::kCatalogField));
}

facilities::Result<double> ProposedCatalog(store::DbfTable& table) {
  DISCOTEL_RETURN_IF_ERROR(table.GoBottom());
  auto last = table.Get(store::kCatalogField);
  if (!last.ok()) return last.status();
  // A value that is no number gives a null pointer and counts as 0, which proposes 1.
  const double* number = std::get_if<double>(&*last);
  return CatalogAfter(number != nullptr ? *number : 0);
}

void AddRecords(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("AddRecords");
  toolkit::Console& console = ctx.console;
  toolkit::SetColours(console, "w+/b,GR+/N");
  Value yn = true;
  while (std::get<bool>(yn)) {
    // Opened anew in each round, because AddOneCd closes it.
    ctx.table.Open(store::kCatalogue);
    AddOneCd(ctx);
    toolkit::ClearArea(console, 11, 1, 22, 78);
    const std::string question = "Add another CD to Discotel 3.1 ?";
    toolkit::WriteAt(console, 14, 20, question);
    toolkit::GetList getlist;
    // The question has 32 characters, so the answer stands at column 53 with one blank before it.
    toolkit::AddField(console, getlist, 14, 20 + static_cast<int>(question.size()) + 1, yn, "Y");
    toolkit::RunForm(console, getlist);
  }
  RebuildArtistOrder(ctx.table);
  ctx.table.CloseAll();
}

}  // namespace records
