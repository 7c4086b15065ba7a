/*
 * Finds equal CDs in a single walk over the table in CD_ART order, holding just the record before
 * the current one. All text goes through the output router, which writes it to the screen and,
 * while the echo is on, to the printer as well. The order matters: the index is rebuilt before the
 * walk, the printout is begun before the echo goes on, and it is finished after the page is
 * ejected and the echo is off.
 */
#include "output/duplicates.h"

#include <cstdio>

#include "facilities/error_report.h"
#include "output/printout.h"
#include "records/artist_order.h"
#include "store/catalogue_names.h"
#include "toolkit/colour.h"
#include "toolkit/console_output.h"
#include "toolkit/draw.h"
#include "toolkit/form.h"
#include "ui/furniture.h"

namespace output {

namespace {

// The remainder cuts a year to its last two digits: 2026 gives "26", and 5 gives "05".
std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// Holds copies of the fields, so a record can still be compared and written after the table has
// moved on. Key() needs no separators because the fields come padded to full width; the record
// number and the deleted mark take no part in it.
struct Listed {
  uint32_t recno = 0;
  bool deleted = false;
  std::string artist, title, type;
  std::string Key() const { return artist + title + type; }
  std::string Line() const { return DuplicateLine(recno, deleted, artist, title, type); }
};

Listed Current(store::Table& t) {
  return {t.RecNo(), t.IsDeleted(), t.GetText(store::kArtistField), t.GetText(store::kTitleField),
          t.GetText(store::kTypeField)};
}

}  // namespace

std::string DuplicateLine(uint32_t recno, bool deleted, const std::string& artist, const std::string& title,
                          const std::string& type) {
  // Seven is a minimum width: a longer number is written whole and pushes the fields after it to
  // the right.
  char number[16];
  std::snprintf(number, sizeof number, "%7u", static_cast<unsigned>(recno));
  return std::string(number) + " " + (deleted ? "*" : " ") + artist + " " + title + " " + type + " ";
}

void ListDuplicates(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("ListDuplicates");
  toolkit::Console& console = ctx.console;
  store::Table& t = ctx.table;
  toolkit::OutputRouter& out = ctx.out;
  toolkit::SetColours(console, "w+/b,GR+/N");
  if (!records::OpenInArtistOrderUnlessEmpty(ctx)) return;
  toolkit::ClearArea(console);
  facilities::Value toprint = std::string("N");
  toolkit::GetList getlist;
  toolkit::WriteAt(console, 10, 10, "Send duplicates to printer? (Y/N)");
  // The "!" picture turns the answer into upper case, so a typed "y" passes the comparison with
  // "Y" below.
  toolkit::AddField(console, getlist, 10, 44, toprint, "!");
  toolkit::RunForm(console, getlist);
  const bool to_printer = std::get<std::string>(toprint) == "Y";

  toolkit::WriteAt(console, 15, 10, "Pre sorting for duplicates check...");
  console.Refresh();
  // Only neighbours are compared, so a stale index would hide equal records. The index key lacks
  // TYPE: a record of another type can stand between two equal ones, and then neither is listed.
  records::RebuildArtistOrder(t);

  toolkit::ClearArea(console);
  toolkit::Printout printout(out);
  // The echo ends with the routine, however it ends.
  struct EchoOff {
    toolkit::OutputRouter& out;
    ~EchoOff() { toolkit::EchoToPrinter(out, false); }
  } echo_off{out};
  // Turned on only after the question and the sorting notice, which keeps both off the paper.
  if (to_printer) toolkit::EchoToPrinter(out, true);
  toolkit::ClearArea(console);
  const facilities::DateTime now = ctx.clock.Now();
  // WriteLine ends the current line before it writes its text. After the clear the heading
  // therefore lands on row 1, and the first listed record on row 4.
  toolkit::WriteLine(out, TwoDigits(now.month) + "/" + TwoDigits(now.day) + "/" + TwoDigits(now.year) +
                              std::string(20, ' ') + "POSSIBLE DUPLICATIONS");
  toolkit::WriteText(out, std::string(20, ' ') + TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" +
                              TwoDigits(now.second));
  toolkit::WriteLine(out, "");
  toolkit::WriteLine(out, "");

  // Each record is compared with the one before it in CD_ART order; the
  // first of an equal run is listed with the second, the others alone.
  // A record marked deleted (a delete cut short) is no CD and is passed over.
  const bool marked = t.raw().HoldsMarked();
  auto next = [&] {
    t.Skip(1);
    while (marked && !t.Eof() && t.IsDeleted()) t.Skip(1);
  };
  t.GoTop();
  if (marked && t.IsDeleted()) next();
  Listed before = Current(t);
  bool before_listed = false;
  for (next(); !t.Eof(); next()) {
    Listed record = Current(t);
    const bool equal = record.Key() == before.Key();
    if (equal) {
      // With three equal records, the second writes the first and itself, and the third writes
      // only itself, as before_listed is true by then.
      if (!before_listed) toolkit::WriteLine(out, before.Line());
      toolkit::WriteLine(out, record.Line());
    }
    before = std::move(record);
    before_listed = equal;
  }

  if (to_printer) {
    // Done while the echo is still on, so that the form feed closes the printed page.
    toolkit::EjectPage(out);
    toolkit::EchoToPrinter(out, false);
    ShowPrinterFailure(console, printout.Finish());
  } else {
    toolkit::WriteAt(console, 22, 1, "Press a key to return to the menu...");
    console.Refresh();
    console.WaitKey();
  }
  t.CloseAll();
}

}  // namespace output
