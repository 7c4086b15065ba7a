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
// run of the command by /bin/sh -c, its output thrown away; ready when it
// starts).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "facilities/status.h"

namespace facilities {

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
};

// The host printer for `setting` (the value of DISCOTEL_PRINTER, nullptr
// when unset) with the print file kept in `folder`.
std::unique_ptr<Printer> OpenHostPrinter(const char* setting, const std::string& folder = ".");

// True when a parallel port's status register (as LPGETSTATUS gives it)
// reads on-line, not busy, no error and paper present: 0x90 in the PC
// printer status once the port's inverted acknowledge and error bits are
// turned round. The three low bits carry no status and are ignored.
bool PortStatusReady(int port_status);

}  // namespace facilities
