#include "records/chooser.h"

#include <algorithm>
#include <span>
#include <vector>

#include "facilities/error_report.h"
#include "facilities/keys.h"
#include "store/catalogue_names.h"
#include "store/format/trim.h"
#include "toolkit/draw.h"
#include "toolkit/pick_list.h"
#include "ui/furniture.h"

namespace records {
namespace {

// How many rows a letter search reads one by one, in list order, before it
// reads the whole table in file order instead (which is much faster per
// record than reading it in index order), where the order's keys cannot
// tell it the rows' first letters.
constexpr int kLetterLookAhead = 256;

// The rows of the chooser, read from the table as the list asks for them:
// row i is the record at place i of the attached order. Opening a list of
// any length reads only the rows it shows. A record marked deleted (a
// delete cut short) is no CD: when the table holds one, the rows are the
// places of the others, found by one walk of the order.
class TableRows final : public toolkit::PickRows {
 public:
  explicit TableRows(store::Table& table) : table_(table) {
    count_ = static_cast<int>(std::min<uint32_t>(table.RecCount(), 0x7FFFFFFF));
    recnos_.assign(static_cast<size_t>(count_), 0);
    if (table.raw().HoldsMarked()) {
      int listed = 0;
      for (table.GoTop(); !table.Eof() && listed < count_; table.Skip(1)) {
        if (!table.IsDeleted()) recnos_[static_cast<size_t>(listed++)] = table.RecNo();
      }
      count_ = listed;
      recnos_.resize(static_cast<size_t>(count_));
      listed_only_ = true;
    }
    rows_.resize(static_cast<size_t>(count_));
  }

  int Count() override { return count_; }

  const std::string& Row(int i) override {
    std::string& row = rows_[static_cast<size_t>(i)];
    if (row.empty()) {
      // A row is never empty, so an empty one has not been read yet.
      if (listed_only_) {
        table_.Goto(recnos_[static_cast<size_t>(i)]);
      } else {
        table_.GoTop();
        if (i > 0) table_.Skip(i);
        recnos_[static_cast<size_t>(i)] = table_.RecNo();
      }
      row = ReadRow();
    }
    return row;
  }

  // The record number of row i.
  uint32_t RecordOf(int i) {
    Row(i);
    return recnos_[static_cast<size_t>(i)];
  }

  int NextStartingWith(int after, uint8_t wanted) override {
    if (count_ == 0) return -1;
    int start = std::clamp(after, -1, count_ - 1);
    if (!all_read_) {
      int found = 0;
      if (FindByKeys(start, wanted, found)) return found;
      for (int n = 1; n <= std::min(kLetterLookAhead, count_); ++n) {
        int i = (start + n) % count_;
        if (toolkit::PickLetter(Row(i)) == wanted) return i;
      }
      ReadAll();
    }
    for (int n = 1; n <= count_; ++n) {
      int i = (start + n) % count_;
      if (toolkit::PickLetter(rows_[static_cast<size_t>(i)]) == wanted) return i;
    }
    return -1;
  }

 private:
  std::string ReadRow() { return ChooserRow(table_.Text(artist_), table_.Text(title_)); }

  // The letter search over the attached order's keys, which begin with the
  // artist as every row does, so that only the row found is read: `found`
  // is the next row after `start` (wrapping) whose key starts with
  // `wanted`, upper-cased. False when the keys cannot answer: rows that
  // are not the order's places one for one, a row whose record no longer
  // starts as its key does (an order built before the record changed), or
  // no key that starts so (a changed record may, so the rows are read).
  bool FindByKeys(int start, uint8_t wanted, int& found) {
    std::span<const uint8_t> leads = table_.raw().AttachedKeyLeads();
    if (listed_only_ || leads.size() != static_cast<size_t>(count_)) return false;
    bool matches[256];
    for (int byte = 0; byte < 256; ++byte) {
      matches[byte] = toolkit::PickLetter(std::string(1, static_cast<char>(byte))) == wanted;
    }
    const size_t from = static_cast<size_t>(start + 1) % leads.size();
    const size_t n = leads.size();
    for (size_t k = 0; k < n; ++k) {
      size_t i = from + k < n ? from + k : from + k - n;
      if (!matches[leads[i]]) continue;
      if (toolkit::PickLetter(Row(static_cast<int>(i))) != wanted) return false;
      found = static_cast<int>(i);
      return true;
    }
    return false;
  }

  // Every row: the places of the records from one walk of the order (which
  // reads no record), then the records in file order.
  void ReadAll() {
    const uint32_t records = table_.RecCount();
    std::vector<uint32_t> place(static_cast<size_t>(records) + 2, 0);
    if (listed_only_) {
      for (int i = 0; i < count_; ++i) place[recnos_[static_cast<size_t>(i)]] = static_cast<uint32_t>(i) + 1;
    } else {
      table_.GoTop();
      for (int i = 0; i < count_ && !table_.Eof(); ++i) {
        uint32_t recno = table_.RecNo();
        recnos_[static_cast<size_t>(i)] = recno;
        if (recno < place.size()) place[recno] = static_cast<uint32_t>(i) + 1;
        table_.Skip(1);
      }
    }
    for (uint32_t recno = 1; recno <= records; ++recno) {
      uint32_t at = place[recno];
      if (at == 0 || !rows_[at - 1].empty()) continue;
      table_.Goto(recno);
      rows_[at - 1] = ReadRow();
    }
    all_read_ = true;
  }

  store::Table& table_;
  store::Table::FieldRef artist_{store::kArtistField}, title_{store::kTitleField};
  int count_ = 0;
  std::vector<std::string> rows_;
  std::vector<uint32_t> recnos_;
  bool listed_only_ = false;  // recnos_ holds every row's record from the start
  bool all_read_ = false;
};

// An order that lists fewer records than the table holds (records added by
// a run that ended before it rebuilt the order) would leave rows that lead
// nowhere: such an order is rebuilt first, so that every record is listed.
void MakeOrderComplete(store::Table& table) {
  uint32_t count = table.RecCount();
  if (count == 0) return;
  table.GoTop();
  table.Skip(static_cast<long>(count) - 1);
  if (table.Eof()) table.RebuildAttached();
  table.GoTop();
}

}  // namespace

const ChooserLayout& EditChooser() {
  static const ChooserLayout layout{
      12, 10, 21, 64, 8, 8, 24, 65, 12, 11, "  Edit Which Record? " + std::string(12, '\xC4') + " <ESC> to Quit ",
      13, 11, 20, 63};
  return layout;
}

const ChooserLayout& DeleteChooser() {
  static const ChooserLayout layout{10, 10, 19, 64, 10, 10, 20, 65, 10, 11,
                                    "  Delete Which Record?      <ESC> to Quit ", 11, 11, 18, 63};
  return layout;
}

const ChooserLayout& PrintChooser() {
  static const ChooserLayout layout{10, 10, 19, 64, 10, 10, 20, 65, 10, 11, "  Print Which Record?  ", 11, 11, 18, 63};
  return layout;
}

std::string ChooserRow(std::string_view artist, std::string_view title) {
  artist = store::TrimRight(artist);
  title = store::TrimRight(title);
  std::string row;
  row.reserve(std::max<size_t>(artist.size(), 30) + title.size());
  row.append(artist);
  if (row.size() < 30) row.append(30 - row.size(), ' ');
  row.append(title);
  return row;
}

uint32_t ChooseRecord(ui::ActionContext& ctx, const ChooserLayout& layout) {
  toolkit::Console& console = ctx.console;
  ctx.state.pick = 0;
  if (ctx.table.RecCount() == 0) return 0;
  MakeOrderComplete(ctx.table);
  TableRows rows(ctx.table);
  if (rows.Count() == 0) return 0;  // every record is marked deleted
  ctx.state.edit_choic = rows.Row(rows.Count() - 1);

  toolkit::SavedArea save_scr =
      toolkit::SaveArea(console, layout.save_top, layout.save_left, layout.save_bottom, layout.save_right);
  toolkit::ClearArea(console, layout.box_top, layout.box_left, layout.box_bottom, layout.box_right);
  toolkit::DrawFrame(console, layout.box_top, layout.box_left, layout.box_bottom, layout.box_right,
                     toolkit::kSingleFrame);
  ui::DrawShadow(console, layout.box_top, layout.box_left, layout.box_bottom, layout.box_right, 8);
  toolkit::WriteAt(console, layout.caption_row, layout.caption_col, layout.caption);

  int pick = toolkit::RunPickList(console, layout.list_top, layout.list_left, layout.list_bottom,
                                  layout.list_right, rows, 1);
  ctx.state.pick = pick;
  if (pick == 0) toolkit::RestoreArea(console, save_scr);
  int last = console.LastKey();
  if (pick == 0 || last == facilities::keys::kEsc || last == facilities::keys::kLeft ||
      last == facilities::keys::kRight) {
    return 0;
  }
  uint32_t recno = rows.RecordOf(pick - 1);
  ctx.table.Goto(recno);
  return recno;
}

}  // namespace records
