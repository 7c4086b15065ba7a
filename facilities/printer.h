// Printer: where printouts go. A printout (a record sheet, a whole report,
// a duplicate listing) is one job; its bytes are text with CR LF line ends
// and form feeds. A printer device takes table text as its CP437 bytes; a
// print file and a command take it as UTF-8, so that a pager or a print
// spooler shows it right.
//
// The host printer is named by DISCOTEL_PRINTER: unset, the print file
// DISCOTEL.PRN in the catalogue folder (appended, always ready); a file path
// (appended, ready when it opens); a printer device such as /dev/lp0 (ready
// when its port status says on-line, not busy, no error, paper in; where no
// status can be read, when it opens); "|command" (each job piped to one
// run of the command by /bin/sh -c, its output thrown away and the first
// line of its standard error kept for the job's failure; ready when it
// starts). Files and commands get each job as PageJob makes it. Set but
// empty, it names no printer: never ready. A FIFO is ready while a program
// reads it. Nothing is ever created under /dev: a path there that does not
// exist is a device that is not there.
//
// No printer holds the program: every write waits for the printer in
// pieces, and a job whose printer takes nothing for the stall limit
// (10 s) fails, as does one whose command has not ended that long after
// its last byte (the command and everything it started are then killed
// and reaped). An end request (SIGTERM, SIGHUP) cuts every wait short:
// the job fails at once and the command is killed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "facilities/status.h"

namespace facilities {

// The print file in the catalogue folder when DISCOTEL_PRINTER is not set.
inline constexpr char kPrintFile[] = "DISCOTEL.PRN";

class Printer {
 public:
  virtual ~Printer() = default;
  // Whether the printer can take output now.
  virtual bool Ready() = 0;
  // Starts a job; bytes written outside a job start one.
  virtual Status BeginJob() = 0;
  virtual Status Write(std::string_view bytes) = 0;
  // Ends the job: the file is closed, the command's input ends and the
  // command is waited for. Ending when no job is open does nothing.
  virtual Status EndJob() = 0;
  // Whether table text goes out as UTF-8 (true) or as CP437 bytes.
  virtual bool TakesUtf8() const = 0;
  // Why the printer could not be used at all, when every try so far found
  // it so for good (no such folder, a folder, nothing named); empty when it
  // was never tried, once opened, or was only not ready for the moment.
  virtual std::string Unusable() const { return {}; }
};

// How long the host printer may keep the program waiting, and what cuts a
// wait short.
struct PrinterWaits {
  std::chrono::milliseconds stall_limit{10'000};
  // True once the program has been asked to end; may be empty.
  std::function<bool()> end_requested;
};

// The host printer for `setting` (the value of DISCOTEL_PRINTER, nullptr
// when unset) with the print file kept in `folder`.
std::unique_ptr<Printer> OpenHostPrinter(const char* setting, const std::string& folder = ".",
                                         PrinterWaits waits = {});

// A job's bytes as a page printer (a print file, a print spooler) takes
// them, where a printer device keeps every byte as the program sends it:
// the form feed a job would begin with is left out, since a spooler starts
// every job on a fresh sheet; and a line overprinted after a bare CR (one
// not followed by LF) goes out as the one line it makes on paper when
// every character of the overprint falls on a blank, so that a pager or a
// spooler shows it as printed. A line whose overprint covers text keeps
// its CRs, and so does a line longer than kLongestLine, which is not held.
// Positions count characters (UTF-8 sequences count as one).
class PageJob {
 public:
  // What may go out now of `bytes`; a line is held until it ends (LF or
  // form feed).
  std::string Take(std::string_view bytes);
  // The rest of the job; the next byte taken starts a new job.
  std::string Finish();

 private:
  static constexpr size_t kLongestLine = 4096;
  bool started_ = false;
  bool passing_ = false;  // the line is past kLongestLine
  std::string line_;
};

// The line said after the run when the printer named by `setting` could not
// be used (see Printer::Unusable): the setting, why, and what to do.
std::string UnusablePrinterLine(const char* setting, const std::string& why);

// True when a parallel port's status register (as LPGETSTATUS gives it)
// reads on-line, not busy, no error and paper present: 0x90 in the PC
// printer status once the port's inverted acknowledge and error bits are
// turned round. The three low bits carry no status and are ignored.
bool PortStatusReady(int port_status);

}  // namespace facilities
