/*
 * Lets the user choose a CD and prints its sheet from the table's current record. Output is routed
 * to the printer only around the sheet and its form feed, and goes back to the screen before a
 * failure is shown. The table is closed whether or not anything was printed.
 */
#include "output/print_record.h"

#include "facilities/error_report.h"
#include "output/printout.h"
#include "output/record_sheet.h"
#include "records/artist_order.h"
#include "records/chooser.h"
#include "toolkit/colour.h"
#include "toolkit/console_output.h"
#include "toolkit/draw.h"
#include "ui/furniture.h"

namespace output {

void PrintRecord(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("PrintRecord");
  toolkit::Console& console = ctx.console;
  store::Table& t = ctx.table;
  toolkit::SetColours(console, "w+/b,GR+/N");
  if (!records::OpenInArtistOrderUnlessEmpty(ctx)) return;
  // A result of 0 means that no record was chosen.
  const uint32_t recnumb = records::ChooseRecord(ctx, records::PrintChooser());
  // Not ready: nothing printed and nothing said; the chooser box stays
  // until the menu redraws.
  if (recnumb != 0 && toolkit::PrinterReady(ctx.out)) {
    t.Goto(recnumb);
    toolkit::Printout printout(ctx.out);
    toolkit::RouteOutput(ctx.out, "PRINTER");
    toolkit::ClearArea(console);
    PrintRecordSheet(ctx);
    // Asked again because the printer may have stopped being ready during the sheet.
    if (toolkit::PrinterReady(ctx.out)) toolkit::EjectPage(ctx.out);
    toolkit::RouteOutput(ctx.out, "SCREEN");
    ShowPrinterFailure(console, printout.Finish());
  }
  t.CloseAll();
}

}  // namespace output
