// Output that may go to the printer: positioned output (WriteAt) routed to
// the screen or the printer, and console lines that scroll on the screen and
// may be echoed to the printer.
//
// An OutputRouter sits beside a Console and a Printer and keeps the device
// in force, the echo setting and the printer's row and column. Routines that
// print take the router and call the same WriteAt as on the screen. On paper
// a WriteAt for an earlier row first ejects the page, each row down is CR LF,
// an earlier column is CR followed by blanks (so text overprints), a later
// one blanks. Text goes to paper as the printer takes it (CP437 bytes or
// UTF-8), each control byte in it (0-31, 127) as a blank, so that bytes in a
// field never move the paper; positions count characters.
//
// A job runs while output is routed to the printer, while the echo is on,
// or while a Printout is open, so a printout that routes output back and
// forth (a report, sheet by sheet) is still one job. A printer failure never
// stops a printout: the first is kept, and the rest of that job is dropped
// rather than sent again.
#pragma once

#include <string_view>

#include "facilities/printer.h"
#include "facilities/status.h"
#include "facilities/value.h"
#include "toolkit/console.h"

namespace toolkit {

using facilities::Printer;
using facilities::Status;
using facilities::Value;

class OutputRouter {
 public:
  OutputRouter(Console& console, Printer& printer) : console_(console), printer_(printer) {}
  ~OutputRouter();
  OutputRouter(const OutputRouter&) = delete;
  OutputRouter& operator=(const OutputRouter&) = delete;

  Console& console() { return console_; }
  Printer& printer() { return printer_; }

  bool to_printer() const { return to_printer_; }
  bool echo() const { return echo_; }
  int printer_row() const { return printer_row_; }
  int printer_col() const { return printer_col_; }
  // The first printer failure since the router was made (OK when none).
  const Status& printer_status() const { return printer_status_; }

  // The device and echo settings; a job runs while either is on.
  void SetDevice(bool to_printer);
  void SetEcho(bool on);
  // Opens and closes a printout (see Printout). EndPrintout returns the
  // first failure of the job that ran, if any.
  void BeginPrintout();
  Status EndPrintout();
  // Bytes for the printer: within the job, or a job of their own.
  void Send(std::string_view bytes);
  // Table text for the printer (CP437): control bytes as blanks, in the
  // printer's encoding; the column moves on by one per character.
  void SendText(std::string_view text);
  // Moves the printer to (row, col) as positioned output does.
  void MoveTo(int row, int col);
  // Keeps the printer's column in step after text.
  void Advance(size_t columns) { printer_col_ += static_cast<int>(columns); }
  void NewLineOnPaper();
  void Eject();
  // Console text on the screen at the cursor, cut at the last column: text
  // that follows a cut line is cut too, not written over its last cell.
  void ScreenText(std::string_view text);

 private:
  void UpdateJob();
  void Keep(const Status& status);

  Console& console_;
  Printer& printer_;
  bool to_printer_ = false;
  bool echo_ = false;
  int printouts_ = 0;  // open Printouts
  bool in_job_ = false;
  bool job_failed_ = false;
  Status job_status_;
  int printer_row_ = 0;
  int printer_col_ = 0;
  Status printer_status_;
  // Where the console's last text ended, when that was past the screen's
  // edge: the cursor then stands on the last column of `cut_row_`.
  int cut_row_ = -1;
};

// One printout as one job: from construction to Finish() (or destruction)
// every byte for the printer goes to one job, however often output is routed
// to the printer and back. No job starts until a byte is sent.
class Printout {
 public:
  explicit Printout(OutputRouter& out) : out_(out) { out_.BeginPrintout(); }
  // A printout left early (an error, the user's Quit) ends its job here;
  // a failure of it stays in the router's printer_status().
  ~Printout() {
    if (open_) out_.EndPrintout().IgnoreError();
  }
  Printout(const Printout&) = delete;
  Printout& operator=(const Printout&) = delete;
  // Ends the job; the printer's first failure during it, or OK.
  Status Finish() {
    open_ = false;
    return out_.EndPrintout();
  }

 private:
  OutputRouter& out_;
  bool open_ = true;
};

// WriteAt on the device in force: the screen, or the printer at (row, col).
void WriteAt(OutputRouter& out, int row, int col, std::string_view text);
void WriteAt(OutputRouter& out, int row, int col, const Value& value, std::string_view picture);

// "PRINTER" or "SCREEN", either case; any other name changes nothing.
void RouteOutput(OutputRouter& out, std::string_view device);
bool PrinterReady(OutputRouter& out);
// Form feed then CR; the printer's row and column become 0.
void EjectPage(OutputRouter& out);
int PrinterRow(const OutputRouter& out);
int PrinterColumn(const OutputRouter& out);
void EchoToPrinter(OutputRouter& out, bool on);
// A new line, then `text`: on the screen the cursor goes to the start of
// the next row (the screen scrolls up one row from the last) and the text
// is cut at the screen's edge; on paper (echo on) CR LF and the whole text.
void WriteLine(OutputRouter& out, std::string_view text);
// `text` where the console stands, without a new line.
void WriteText(OutputRouter& out, std::string_view text);

}  // namespace toolkit
