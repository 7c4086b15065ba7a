/*
 * Runs one catalogue report from the choice of order to the erasing of the temporary index.
 * RunReport opens the table, puts it in order and starts a walk over its records, which counts
 * them beforehand so that the last one can be recognised and followed by the end line. The short
 * and condensed reports place their lines relative to the row last written, through an interface
 * that either prints them or collects them for the screen view. The full report prints whole
 * sheets straight through the router instead.
 */
#include "output/report.h"

#include <string_view>

#include "facilities/error_report.h"
#include "output/printout.h"
#include "output/record_sheet.h"
#include "records/artist_order.h"
#include "store/catalogue_names.h"
#include "store/format/trim.h"
#include "store/report_order.h"
#include "toolkit/colour.h"
#include "toolkit/console_output.h"
#include "toolkit/draw.h"
#include "toolkit/pick_list.h"
#include "ui/furniture.h"

namespace output {

namespace {

// Where the lines of a short or condensed report go: the printer, or lines
// kept for the screen view. Rows are relative to the page, as on paper.
class Paper {
 public:
  virtual ~Paper() = default;
  // The row last written on this page, 0 on a new one. Reports place the next line at Row() + 1,
  // so nothing else keeps track of the position.
  virtual int Row() = 0;
  virtual void Say(int row, int col, std::string_view text) = 0;
  // A page begins (not the first of the condensed report) or the report
  // ends: a form feed when the printer is ready.
  virtual void Eject() = 0;
};

class PrinterPaper final : public Paper {
 public:
  explicit PrinterPaper(toolkit::OutputRouter& out) : out_(out) {}
  int Row() override { return toolkit::PrinterRow(out_); }
  void Say(int row, int col, std::string_view text) override { toolkit::WriteAt(out_, row, col, text); }
  void Eject() override {
    // A printer that has stopped being ready gets no form feed.
    if (toolkit::PrinterReady(out_)) toolkit::EjectPage(out_);
  }

 private:
  toolkit::OutputRouter& out_;
};

// The same lines one under another; a new page begins after one empty
// line.
class ScreenPaper final : public Paper {
 public:
  int Row() override { return row_; }
  void Say(int row, int col, std::string_view text) override {
    if (new_page_) {
      lines_.emplace_back();
      base_ = lines_.size();
      new_page_ = false;
    }
    const size_t at = base_ + static_cast<size_t>(row);
    // Rows passed over become empty lines. Empty text creates its line too, which is how the
    // condensed report makes its blank lines.
    if (lines_.size() <= at) lines_.resize(at + 1);
    std::string& line = lines_[at];
    const auto from = static_cast<size_t>(col);
    // Padding up to the end of the text comes first, because replace() throws when its start lies
    // beyond the end of the string.
    if (line.size() < from + text.size()) line.resize(from + text.size(), ' ');
    line.replace(from, text.size(), text);
    row_ = row;
  }
  void Eject() override {
    // Only notes that a page has ended. The short report's eject before page 1 therefore adds no
    // line, as none exists yet, and the closing eject leaves no empty line at the end.
    new_page_ = !lines_.empty();
    row_ = 0;
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  size_t base_ = 0;  // the line of the page's row 0
  int row_ = 0;
  bool new_page_ = false;
};

// Leaves the paper on the page number's row, so what follows starts one row below it.
void PageHeading(Paper& paper, int page) {
  const int row = paper.Row();
  paper.Say(row, 1, kHeadingMark);
  paper.Say(row + 1, 34, "PAGE " + std::to_string(page));
}

// The fields the short report prints, looked up once per report, and the
// line being put together.
struct ShortFields {
  store::Table::FieldRef artist{store::kArtistField}, title{store::kTitleField}, type{store::kTypeField},
      label{store::kLabelField}, release{store::kReleaseField}, purchase{store::kPurchaseField},
      format{store::kFormatField}, catalog{store::kCatalogField}, songs{store::kSongCountField},
      price{store::kPriceField}, length{store::kLengthField};
  std::string line;

  // Returns the shared buffer so that callers can append to it. The next call overwrites it, so a
  // line must be written out before another is begun.
  std::string& Line(std::string_view label, std::string_view text) {
    line.assign(label).append(text);
    return line;
  }
};

void ShortBlock(store::Table& t, ShortFields& f, Paper& paper, int length_decimals) {
  // Read once, because every Say moves the paper's row. The block fills the nine rows below and
  // ends on the asterisks, where the next block picks up.
  const int row = paper.Row();
  paper.Say(
      row + 1, 1,
      f.Line("Artist   : ", t.Text(f.artist)).append("    Catalog No:").append(Digits(t.Number(f.catalog))));
  paper.Say(row + 2, 1, f.Line("Title    : ", t.Text(f.title)));
  paper.Say(row + 3, 1, f.Line("Type     : ", t.Text(f.type)));
  paper.Say(row + 4, 1, f.Line("Label    : ", t.Text(f.label)));
  paper.Say(row + 5, 1, f.Line("Released : ", t.Text(f.release)));
  paper.Say(row + 6, 1, f.Line("Purchased: ", t.Text(f.purchase)));
  paper.Say(row + 7, 1,
            f.Line("Songs (#): ", Digits(t.Number(f.songs))).append(38, ' ').append("Purchase Price: $"));
  // The price has a column of its own, so a two-digit song count, which shifts the label one
  // column to the right, does not move it.
  paper.Say(row + 7, 70, Digits(t.Number(f.price), 2));
  paper.Say(row + 8, 1,
            f.Line("Format   : ", t.Text(f.format))
                .append(40, ' ')
                .append(" Total Time:  ")
                .append(Digits(t.Number(f.length), length_decimals)));
  paper.Say(row + 9, 20, std::string_view("****************************************"));
}

// A report's walk of the order from the top: every record but one marked
// deleted (a delete cut short), which is no CD.
class ListedRecords {
 public:
  // With no marked records this neither scans nor moves, so the caller must already have the table
  // at the top of its order. Otherwise one full pass counts the unmarked records, and the table
  // goes back to the first of them: six records with three marked give a count of 3.
  explicit ListedRecords(store::Table& t) : t_(t), marked_(t.raw().HoldsMarked()), count_(t.RecCount()) {
    if (!marked_) return;
    count_ = 0;
    for (t_.GoTop(); !t_.Eof(); t_.Skip(1)) count_ += t_.IsDeleted() ? 0 : 1;
    t_.GoTop();
    StepOverMarked();
  }
  uint32_t count() const { return count_; }
  // Leaves the table on the next unmarked record or at the end of the file.
  void Next() {
    t_.Skip(1);
    StepOverMarked();
  }

 private:
  void StepOverMarked() {
    while (marked_ && !t_.Eof() && t_.IsDeleted()) t_.Skip(1);
  }

  store::Table& t_;
  bool marked_;
  uint32_t count_;
};

void ShortReport(store::Table& t, Paper& paper) {
  ListedRecords listed(t);
  const uint32_t count = listed.count();
  // Total time is printed with as many decimals as its field declares, and with 2 if the table has
  // no such field.
  int length_decimals = 2;
  for (const store::Field& field : t.raw().fields()) {
    if (field.name == store::kLengthField) length_decimals = field.decimals;
  }
  ShortFields fields;
  int page = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    // A page starts at record 1 and at every multiple of 6, so the pages hold records 1 to 5, 6 to
    // 11, 12 to 17 and so on. The eject comes before the first heading too, so the printout opens
    // with a form feed.
    if (i == 1 || i % 6 == 0) {
      paper.Eject();
      PageHeading(paper, ++page);
    }
    ShortBlock(t, fields, paper, length_decimals);
    if (i == count) paper.Say(paper.Row() + 1, 30, "<END OF REPORT>");
    listed.Next();
  }
  // With a count of 0 no heading is written and this eject is all that is left.
  paper.Eject();
}

void CondensedReport(store::Table& t, Paper& paper) {
  ListedRecords listed(t);
  const uint32_t count = listed.count();
  store::Table::FieldRef artist(store::kArtistField), title(store::kTitleField);
  std::string line;
  int page = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    if (i == 1 || i % 60 == 0) {
      // Unlike the short report, this one starts its first page without a form feed.
      if (i != 1) paper.Eject();
      PageHeading(paper, ++page);
      // Leaves row 2 blank under the two heading rows, so the page's first record is on row 3.
      paper.Say(paper.Row() + 1, 0, "");
    }
    // The artist keeps the blanks that fill its field, so the titles line up in one column. Only
    // the title is trimmed.
    line.assign(t.Text(artist)).append(store::TrimRight(t.Text(title)));
    paper.Say(paper.Row() + 1, 1, line);
    if (i == count) {
      paper.Say(paper.Row() + 1, 0, "");
      paper.Say(paper.Row() + 1, 30, "<END OF REPORT>");
    }
    listed.Next();
  }
  paper.Eject();
}

void FullReport(ui::ActionContext& ctx) {
  ListedRecords listed(ctx.table);
  const uint32_t count = listed.count();
  for (uint32_t i = 1; i <= count; ++i) {
    // Readiness is tested anew for every record, and again before the form feed. A record met
    // while the printer is not ready is passed over, and the walk goes on.
    if (toolkit::PrinterReady(ctx.out)) {
      toolkit::RouteOutput(ctx.out, "PRINTER");
      PrintRecordSheet(ctx);
      if (toolkit::PrinterReady(ctx.out)) toolkit::EjectPage(ctx.out);
      toolkit::RouteOutput(ctx.out, "SCREEN");
    }
    listed.Next();
  }
}

// The short or condensed report, on paper when the printer is ready at the
// start, otherwise in the screen view.
template <typename Print>
void PrintOrShow(ui::ActionContext& ctx, toolkit::Printout& printout, Print print) {
  // Paper or screen is decided once, before the first line. If the printer fails later, the report
  // does not switch to the screen view; the status from Finish() is shown instead.
  if (toolkit::PrinterReady(ctx.out)) {
    toolkit::RouteOutput(ctx.out, "PRINTER");
    PrinterPaper paper(ctx.out);
    print(ctx.table, paper);
    toolkit::RouteOutput(ctx.out, "SCREEN");
    ShowPrinterFailure(ctx.console, printout.Finish());
  } else {
    // The whole report is collected before the viewer opens, so the viewer can move freely and
    // knows the total number of lines.
    ScreenPaper paper;
    print(ctx.table, paper);
    ViewLines(ctx.console, paper.lines());
  }
}

// Closes the table and erases temp.ntx when the report ends, whichever way.
class TempIndexEraser {
 public:
  explicit TempIndexEraser(ui::ActionContext& ctx) : ctx_(ctx) {}
  // Runs on early returns and when an exception ends the report. The table and its index are
  // closed before the file is removed, since the index is that file.
  ~TempIndexEraser() {
    ctx_.out.SetDevice(false);
    ctx_.table.CloseAll();
    facilities::FileSystem& files = ctx_.files();
    // A file that cannot be erased now is erased by the next report.
    if (files.ExistsAnyCase(store::kReportIndexFile))
      (void)files.Remove(files.Resolve(store::kReportIndexFile));
  }
  // A copy would close the table and erase the file a second time, possibly while the report still
  // runs.
  TempIndexEraser(const TempIndexEraser&) = delete;
  TempIndexEraser& operator=(const TempIndexEraser&) = delete;

 private:
  ui::ActionContext& ctx_;
};

}  // namespace

void RunReport(ui::ActionContext& ctx, ReportKind kind) {
  facilities::ActiveRoutine active("RunReport");
  // Built before the table is opened, so every way out from here on is covered. It is also
  // destroyed after the Printout declared further down.
  TempIndexEraser eraser(ctx);
  toolkit::Console& console = ctx.console;
  store::Table& t = ctx.table;
  toolkit::SetColours(console, "w+/b,GR+/N");
  t.Open(store::kCatalogue);
  t.GoTop();
  if (t.RecCount() == 0) {
    ui::ShowStatusBox(console, ui::StatusBox::kDatabaseEmpty);
    return;
  }
  if (kind == ReportKind::kFull || kind == ReportKind::kShort) {
    toolkit::ClearArea(console, 10, 10, 19, 64);
    toolkit::DrawFrame(console, 10, 10, 19, 64, toolkit::kSingleFrame);
    ui::DrawShadow(console, 10, 10, 19, 64, 8);
    toolkit::WriteAt(console, 10, 11, "  Index on:   ");
    std::vector<std::string> entries;
    // The entries keep the order of ReportOrders(), so the number picked leads back to the index
    // key.
    for (const store::ReportOrder& order : store::ReportOrders()) entries.emplace_back(order.entry);
    const int chosen = toolkit::RunPickList(console, 11, 11, 18, 63, entries, {}, nullptr, 1);
    // The pick is counted from 1, and 0 means the list was left without choosing. Nothing has been
    // built or printed by then.
    if (chosen == 0) return;
    t.BuildIndex(store::kReportIndex, store::ReportOrders()[static_cast<size_t>(chosen - 1)].index_key);
    ui::ShowStatusBox(console, ui::StatusBox::kPreparingDataFiles);
    console.Refresh();
    t.AttachIndex(store::kReportIndex);
    // The report's walk relies on starting at the first record of the chosen order.
    t.GoTop();
  } else if (kind == ReportKind::kCondensed) {
    records::OpenInArtistOrder(t);
  } else {
    return;
  }
  // One Printout spans the whole report, which makes all its pages a single job. It is created
  // only once an order is settled, so leaving the list starts none.
  toolkit::Printout printout(ctx.out);
  switch (kind) {
    case ReportKind::kFull:
      FullReport(ctx);
      ShowPrinterFailure(console, printout.Finish());
      break;
    case ReportKind::kShort:
      PrintOrShow(ctx, printout, ShortReport);
      break;
    case ReportKind::kCondensed:
      PrintOrShow(ctx, printout, CondensedReport);
      break;
  }
}

}  // namespace output
