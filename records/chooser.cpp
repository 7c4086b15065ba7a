#include "records/chooser.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>
#include <vector>

#include "facilities/cp437.h"
#include "facilities/error_report.h"
#include "facilities/keys.h"
#include "facilities/text_fold.h"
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
// any length reads only the rows it shows, and only rows read lately are
// kept. A record marked deleted (a delete cut short) is no CD: when the
// table holds one, the rows are the places of the others, found by one
// walk of the order.
class TableRows final : public toolkit::PickRows {
 public:
  explicit TableRows(store::Table& table) : table_(table) {
    count_ = static_cast<int>(std::min<uint32_t>(table.RecCount(), 0x7FFFFFFF));
    if (table.raw().HoldsMarked()) {
      recnos_.assign(static_cast<size_t>(count_), 0);
      int listed = 0;
      for (table.GoTop(); !table.Eof() && listed < count_; table.Skip(1)) {
        if (!table.IsDeleted()) recnos_[static_cast<size_t>(listed++)] = table.RecNo();
      }
      count_ = listed;
      recnos_.resize(static_cast<size_t>(count_));
    }
  }

  int Count() override { return count_; }

  const std::string& Row(int i) override {
    if (!every_row_.empty()) return every_row_[static_cast<size_t>(i)];
    return Read(i).text;
  }

  // The record number of row i.
  uint32_t RecordOf(int i) {
    if (!recnos_.empty()) return recnos_[static_cast<size_t>(i)];
    return Read(i).recno;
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
      if (LetterOf(i) == wanted) return i;
    }
    return -1;
  }

  // The first row from `from` on (`from` itself only when `include_from`),
  // going round past the end, whose artist or title holds the word; -1
  // when none does. Read as the letter search reads.
  int NextHolding(int from, bool include_from, facilities::FoldedSearch& search) {
    if (count_ == 0) return -1;
    const int start = std::clamp(from, 0, count_ - 1) - (include_from ? 1 : 0);
    auto holds = [&](int i) { return search.FoundIn(ArtistOf(i)) || search.FoundIn(TitleOf(i)); };
    int n = 1;
    if (!all_read_) {
      for (; n <= std::min(kLetterLookAhead, count_); ++n) {
        int i = (start + n + count_) % count_;
        Row(i);
        if (holds(i)) return i;
      }
      ReadAll();
    }
    if (n > count_) return -1;
    if (all_texts_) return NextHoldingFolded((start + n + count_) % count_, search.word());
    for (; n <= count_; ++n) {
      int i = (start + n + count_) % count_;
      if (holds(i)) return i;
    }
    return -1;
  }

 private:
  // A row read: its text, where its artist ends in it, and its record.
  struct ReadRow {
    std::string text;
    uint16_t artist_length = 0;
    uint32_t recno = 0;
  };
  // How many rows read one by one are kept: more than a search's look
  // ahead, so that the rows it read stay while it looks at them.
  static constexpr size_t kRowsKept = 4 * kLetterLookAhead;

  // Row i, read when it is not kept: from the texts of every row once they
  // are read, else from its record.
  const ReadRow& Read(int i) {
    auto kept = read_.find(i);
    if (kept != read_.end()) return kept->second;
    if (read_.size() >= kRowsKept) read_.clear();
    ReadRow& row = read_[i];
    const size_t at = static_cast<size_t>(i);
    if (all_texts_) {
      row.text = ChooserRow(ArtistOf(i), TitleOf(i));
      row.artist_length = artist_lengths_[at];
      row.recno = recnos_[at];
      return row;
    }
    if (!recnos_.empty()) {
      table_.Goto(recnos_[at]);
    } else {
      table_.GoTop();
      if (i > 0) table_.Skip(i);
    }
    row.recno = table_.RecNo();
    std::string_view artist = store::TrimRight(table_.Text(artist_));
    row.artist_length = static_cast<uint16_t>(artist.size());
    row.text = ChooserRow(artist, table_.Text(title_));
    return row;
  }

  // Row i's artist and title, without the blanks that fill them: from the
  // texts of every row once they are read, else from the row read (which
  // a caller has just asked for).
  std::string_view ArtistOf(int i) {
    const size_t row = static_cast<size_t>(i);
    if (all_texts_) return std::string_view(texts_).substr(text_at_[row], artist_lengths_[row]);
    if (!every_row_.empty()) return std::string_view(every_row_[row]).substr(0, artist_lengths_[row]);
    const ReadRow& read = Read(i);
    return std::string_view(read.text).substr(0, read.artist_length);
  }
  std::string_view TitleOf(int i) {
    const size_t row = static_cast<size_t>(i);
    if (all_texts_)
      return std::string_view(texts_).substr(text_at_[row] + artist_lengths_[row], title_lengths_[row]);
    const std::string& text = every_row_.empty() ? Read(i).text : every_row_[row];
    const size_t artist_length = every_row_.empty() ? Read(i).artist_length : artist_lengths_[row];
    return std::string_view(text).substr(std::min(std::max<size_t>(artist_length, 30), text.size()));
  }
  // The letter the letter search sees first in row i, once every row is
  // read.
  uint8_t LetterOf(int i) {
    if (!all_texts_) return toolkit::PickLetter(Row(i));
    const std::string_view artist = ArtistOf(i);
    // A row with no artist begins with the blanks that pad it.
    return toolkit::PickLetter(artist.empty() ? std::string_view(" ") : artist.substr(0, 1));
  }

  // The letter search over the attached order's keys, which begin with the
  // artist as every row does, so that only the row found is read: `found`
  // is the next row after `start` (wrapping) whose key starts with
  // `wanted`, upper-cased. False when the keys cannot answer: rows that
  // are not the order's places one for one, a row whose record no longer
  // starts as its key does (an order built before the record changed), or
  // no key that starts so (a changed record may, so the rows are read).
  bool FindByKeys(int start, uint8_t wanted, int& found) {
    std::span<const uint8_t> leads = table_.raw().AttachedKeyLeads();
    if (listed_only() || leads.size() != static_cast<size_t>(count_)) return false;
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
  // reads no record), then the records in file order: each one's artist and
  // title bytes straight from the table, put one after the other into one
  // text, with no string made for a row until the list shows it.
  void ReadAll() {
    const store::DbfTable& raw = table_.raw();
    const int artist_number = raw.FieldNumber(store::kArtistField);
    const int title_number = raw.FieldNumber(store::kTitleField);
    if (artist_number < 0 || title_number < 0 ||
        raw.fields()[static_cast<size_t>(artist_number)].type != 'C' ||
        raw.fields()[static_cast<size_t>(title_number)].type != 'C') {
      ReadAllRows();
      return;
    }
    const store::Field& artist_field = raw.fields()[static_cast<size_t>(artist_number)];
    const store::Field& title_field = raw.fields()[static_cast<size_t>(title_number)];
    const std::vector<uint32_t> place = RowPlaces();
    const uint32_t records = table_.RecCount();
    text_at_.assign(static_cast<size_t>(count_), 0);
    artist_lengths_.assign(static_cast<size_t>(count_), 0);
    title_lengths_.assign(static_cast<size_t>(count_), 0);
    texts_.clear();
    folded_.clear();
    folded_at_.clear();
    folded_rows_.clear();
    facilities::Status read =
        raw.ReadRecords(1, records, [&](uint32_t recno, std::span<const uint8_t> record) {
          const uint32_t at = place[recno];
          if (at == 0) return;
          const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
          const std::string_view artist = store::TrimRight(bytes.substr(
              static_cast<size_t>(artist_field.offset), static_cast<size_t>(artist_field.width)));
          const std::string_view title = store::TrimRight(
              bytes.substr(static_cast<size_t>(title_field.offset), static_cast<size_t>(title_field.width)));
          const size_t row = at - 1;
          text_at_[row] = texts_.size();
          artist_lengths_[row] = static_cast<uint16_t>(artist.size());
          title_lengths_[row] = static_cast<uint16_t>(title.size());
          texts_.append(artist);
          texts_.append(title);
          // The same folded for a search: a code folds to two bytes at most.
          folded_at_.push_back(folded_.size());
          folded_rows_.push_back(static_cast<int>(row));
          const size_t folded = folded_.size();
          folded_.resize(folded + 2 * (artist.size() + title.size()) + 2);
          char* out = facilities::FoldCp437Into(artist, folded_.data() + folded);
          *out++ = '\0';
          out = facilities::FoldCp437Into(title, out);
          *out++ = '\0';
          folded_.resize(static_cast<size_t>(out - folded_.data()));
        });
    folded_at_.push_back(folded_.size());
    if (!read.ok()) {
      ReadAllRows();
      return;
    }
    // The rows kept were read one by one; from here they come from the
    // texts.
    read_.clear();
    all_texts_ = true;
    all_read_ = true;
  }

  // NextHolding once every row's texts are read: the first row from
  // `first` on, going round, whose artist or title holds `word` (folded).
  // The folded texts are in file order, each artist and title ended by a 0
  // (which no folded text holds): every record that holds the word is
  // found, and the one whose row comes first wins.
  int NextHoldingFolded(int first, const std::string& word) {
    if (word.empty()) return first;
    int best = -1, best_distance = count_;
    const size_t end = folded_at_.back();
    for (size_t from = 0; from < end;) {
      const void* hit = memmem(folded_.data() + from, end - from, word.data(), word.size());
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - folded_.data());
      const auto after = std::upper_bound(folded_at_.begin(), folded_at_.end(), at);
      const size_t slot = static_cast<size_t>(after - folded_at_.begin()) - 1;
      const int row = folded_rows_[slot];
      const int distance = (row - first + count_) % count_;
      if (distance < best_distance) {
        best = row;
        best_distance = distance;
        if (distance == 0) break;
      }
      from = folded_at_[slot + 1];
    }
    return best;
  }

  bool listed_only() const { return !recnos_.empty() && !walked_; }

  // The row of each record (1-based; 0 for a record no row shows), by
  // record number; every row's record is kept from then on.
  std::vector<uint32_t> RowPlaces() {
    const uint32_t records = table_.RecCount();
    std::vector<uint32_t> place(static_cast<size_t>(records) + 2, 0);
    if (recnos_.empty()) {
      recnos_.assign(static_cast<size_t>(count_), 0);
      walked_ = true;
      table_.GoTop();
      for (int i = 0; i < count_ && !table_.Eof(); ++i) {
        uint32_t recno = table_.RecNo();
        recnos_[static_cast<size_t>(i)] = recno;
        if (recno < place.size()) place[recno] = static_cast<uint32_t>(i) + 1;
        table_.Skip(1);
      }
    } else {
      for (int i = 0; i < count_; ++i) place[recnos_[static_cast<size_t>(i)]] = static_cast<uint32_t>(i) + 1;
    }
    return place;
  }

  // Every row read as the list reads one, for a table whose artist or
  // title is no plain text field.
  void ReadAllRows() {
    const uint32_t records = table_.RecCount();
    const std::vector<uint32_t> place = RowPlaces();
    std::vector<std::string> rows(static_cast<size_t>(count_));
    std::vector<uint16_t> artist_lengths(static_cast<size_t>(count_), 0);
    for (uint32_t recno = 1; recno <= records; ++recno) {
      uint32_t at = place[recno];
      if (at == 0) continue;
      table_.Goto(recno);
      std::string_view artist = store::TrimRight(table_.Text(artist_));
      artist_lengths[at - 1] = static_cast<uint16_t>(artist.size());
      rows[at - 1] = ChooserRow(artist, table_.Text(title_));
    }
    every_row_ = std::move(rows);
    artist_lengths_ = std::move(artist_lengths);
    read_.clear();
    all_read_ = true;
  }

  store::Table& table_;
  store::Table::FieldRef artist_{store::kArtistField}, title_{store::kTitleField};
  int count_ = 0;
  // The rows read lately, by row.
  std::unordered_map<int, ReadRow> read_;
  // Once every row is read: their artists and titles one after the other,
  // where each row's begin, and how long its artist and title are; or,
  // for a table whose artist or title is no text, every row's text.
  std::string texts_;
  std::vector<size_t> text_at_;
  std::vector<uint16_t> artist_lengths_;
  std::vector<uint16_t> title_lengths_;
  std::vector<std::string> every_row_;
  bool all_texts_ = false;
  // The same texts folded for a search, in file order: where each record's
  // begin (and the end), and its row.
  std::string folded_;
  std::vector<size_t> folded_at_;
  std::vector<int> folded_rows_;
  // Every row's record: from the start where the table holds records
  // marked deleted, else once the order has been walked.
  std::vector<uint32_t> recnos_;
  bool walked_ = false;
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

// The search entry on the bottom screen row: F3 opens it over the list.
// What is typed moves the highlight to the first row from the highlighted
// one on whose artist or title holds it; F3 goes on to the next such row,
// Enter closes the entry and keeps the highlight, Esc closes it and puts
// the highlight back. The row it covers is put back either way.
class SearchEntry {
 public:
  static constexpr int kRow = facilities::kScreenRows - 1;
  static constexpr char kLabel[] = " Find: ";
  static constexpr char kNotFound[] = "  not found";
  // What fits between the label and the "not found" after it.
  static constexpr size_t kLongest =
      facilities::kScreenCols - (sizeof(kLabel) - 1) - (sizeof(kNotFound) - 1) - 1;

  SearchEntry(toolkit::Console& console, TableRows& rows) : console_(console), rows_(rows) {}

  void Run(toolkit::PickControl& list) {
    namespace k = facilities::keys;
    facilities::ScreenBuffer& screen = console_.screen();
    const toolkit::SavedArea saved = toolkit::SaveArea(console_, kRow, 0, kRow, facilities::kLastCol);
    const bool cursor_was_visible = screen.cursor_visible();
    const int cursor_row = screen.cursor_row(), cursor_col = screen.cursor_col();
    const int origin = list.Highlight();
    text_.clear();
    found_ = true;
    Show();
    for (;;) {
      const int key = console_.WaitKey();
      if (key == k::kEnter) break;
      if (key == k::kEsc) {
        list.MoveTo(origin);
        break;
      }
      if (key == k::kF3) {
        Search(list, false);
      } else if (key == k::kBackspace) {
        if (text_.empty()) continue;
        text_.pop_back();
        Search(list, true);
      } else if (key >= 32 && key <= 255 && text_.size() < kLongest) {
        text_.push_back(static_cast<char>(key));
        Search(list, true);
      } else {
        continue;
      }
      Show();
    }
    toolkit::RestoreArea(console_, saved);
    screen.SetCursor(cursor_row, cursor_col);
    screen.SetCursorVisible(cursor_was_visible);
  }

 private:
  void Search(toolkit::PickControl& list, bool include_highlight) {
    if (text_.empty()) {
      found_ = true;
      return;
    }
    facilities::FoldedSearch search(facilities::Cp437ToUtf8(text_));
    const int row = rows_.NextHolding(list.Highlight(), include_highlight, search);
    found_ = row >= 0;
    if (found_) list.MoveTo(row);
  }

  void Show() {
    const facilities::ColourSet& colours = console_.colours();
    std::string line = kLabel + text_;
    const int cursor_col = static_cast<int>(line.size());
    if (!found_) line += kNotFound;
    line.resize(facilities::kScreenCols, ' ');
    facilities::ScreenBuffer& screen = console_.screen();
    for (int col = 0; col < facilities::kScreenCols; ++col) {
      screen.Put(kRow, col, static_cast<uint8_t>(line[static_cast<size_t>(col)]), colours.enhanced);
    }
    screen.SetCursor(kRow, cursor_col);
    screen.SetCursorVisible(true);
  }

  toolkit::Console& console_;
  TableRows& rows_;
  std::string text_;
  bool found_ = true;
};

}  // namespace

const ChooserLayout& EditChooser() {
  static const ChooserLayout layout{12,
                                    10,
                                    21,
                                    64,
                                    8,
                                    8,
                                    24,
                                    65,
                                    12,
                                    11,
                                    "  Edit Which Record? " + std::string(12, '\xC4') + " <ESC> to Quit ",
                                    13,
                                    11,
                                    20,
                                    63};
  return layout;
}

const ChooserLayout& DeleteChooser() {
  static const ChooserLayout layout{
      10, 10, 19, 64, 10, 10, 20, 65, 10, 11, "  Delete Which Record?      <ESC> to Quit ", 11, 11, 18, 63};
  return layout;
}

const ChooserLayout& PrintChooser() {
  static const ChooserLayout layout{10, 10, 19, 64, 10, 10, 20, 65, 10, 11, "  Print Which Record?  ",
                                    11, 11, 18, 63};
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

  SearchEntry search(console, rows);
  int pick = toolkit::RunPickList(console, layout.list_top, layout.list_left, layout.list_bottom,
                                  layout.list_right, rows, 1, [&search](int key, toolkit::PickControl& list) {
                                    if (key == facilities::keys::kF3) search.Run(list);
                                  });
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
