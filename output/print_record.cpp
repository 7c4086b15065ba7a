#include "output/print_record.h"

#include "facilities/colour.h"
#include "facilities/console_output.h"
#include "facilities/draw.h"
#include "facilities/error_report.h"
#include "output/printout.h"
#include "output/record_sheet.h"
#include "records/artist_order.h"
#include "records/chooser.h"
#include "ui/furniture.h"

namespace output {

bool PrintRecord(ui::ActionContext& ctx) {
  facilities::ActiveRoutine active("PrintRecord");
  facilities::Console& console = ctx.console;
  store::Table& t = ctx.table;
  facilities::SetColours(console, "w+/b,GR+/N");
  if (!records::OpenInArtistOrderUnlessEmpty(ctx)) return true;
  const uint32_t recnumb = records::ChooseRecord(ctx, records::PrintChooser());
  // Not ready: nothing printed and nothing said; the chooser box stays
  // until the menu redraws.
  if (recnumb != 0 && facilities::PrinterReady(ctx.out)) {
    t.Goto(recnumb);
    facilities::Printout printout(ctx.out);
    facilities::RouteOutput(ctx.out, "PRINTER");
    facilities::ClearArea(console);
    PrintRecordSheet(ctx);
    if (facilities::PrinterReady(ctx.out)) facilities::EjectPage(ctx.out);
    facilities::RouteOutput(ctx.out, "SCREEN");
    ShowPrinterFailure(console, printout.Finish());
  }
  t.CloseAll();
  return true;
}

}  // namespace output
