/*
 * Sends positioned text to the screen or to paper, and copies console lines to paper while the
 * echo is on. RouteOutput and EchoToPrinter set flags in the OutputRouter; WriteAt reads the
 * device flag, WriteLine and WriteText the echo flag. Everything for paper ends in Send, which
 * opens the printer's job at the first byte. UpdateJob closes that job once routing, echo and
 * printouts are all off, which is why both setters call it.
 */
#include "toolkit/console_output.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "facilities/cp437.h"
#include "toolkit/draw.h"
#include "toolkit/picture.h"

namespace toolkit {

using facilities::AppendUtf8;
using facilities::Cp437ToUnicode;
using facilities::kLastCol;
using facilities::kLastRow;
using facilities::kScreenCols;
using facilities::ScreenBuffer;
using facilities::Status;
using facilities::Value;
namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts matter too: std::toupper is undefined for negative char values other than EOF.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

void ScreenNewLine(Console& console) {
  ScreenBuffer& screen = console.screen();
  int row = screen.cursor_row();
  if (row >= kLastRow) {
    // Rows are copied from the top down, so each source row is read before it is overwritten; row
    // 0 is lost.
    for (int r = 0; r < kLastRow; ++r)
      for (int c = 0; c < kScreenCols; ++c) screen.at(r, c) = screen.get(r + 1, c);
    for (int c = 0; c < kScreenCols; ++c) screen.Put(kLastRow, c, ' ', console.colours().standard);
    screen.SetCursor(kLastRow, 0);
  } else {
    screen.SetCursor(row + 1, 0);
  }
}

}  // namespace

OutputRouter::~OutputRouter() {
  // The settings are cleared first so that UpdateJob sees nothing holding the job and ends it. The
  // printer must still be alive here.
  to_printer_ = echo_ = false;
  printouts_ = 0;
  UpdateJob();
}

void OutputRouter::Keep(const Status& status) {
  if (status.ok()) return;
  // The first failure wins in both. job_status_ is reset when a job or printout begins,
  // printer_status_ is not.
  if (printer_status_.ok()) printer_status_ = status;
  if (job_status_.ok()) job_status_ = status;
}

// Jobs begin with their first byte (see Send) and end here once nothing
// holds them open.
void OutputRouter::UpdateJob() {
  bool want = to_printer_ || echo_ || printouts_ > 0;
  if (!want && in_job_) {
    Status ended = printer_.EndJob();
    in_job_ = false;
    if (!job_failed_) Keep(ended);
  }
}

void OutputRouter::SetDevice(bool to_printer) {
  to_printer_ = to_printer;
  UpdateJob();
}

void OutputRouter::SetEcho(bool on) {
  echo_ = on;
  UpdateJob();
}

void OutputRouter::BeginPrintout() {
  // A printout opened inside a running job joins it, so a failure already kept for that job is
  // what EndPrintout will return.
  if (printouts_++ == 0 && !in_job_) {
    job_status_ = Status::Ok();
    job_failed_ = false;
  }
}

Status OutputRouter::EndPrintout() {
  if (printouts_ > 0) --printouts_;
  // An inner printout closes without ending the job; it only reports the job's state so far.
  if (printouts_ > 0) return job_status_;
  UpdateJob();
  // A ready test may have started the printer (a command) without a byte
  // sent; that run ends with the printout too.
  if (!in_job_) Keep(printer_.EndJob());
  return job_status_;
}

void OutputRouter::Send(std::string_view bytes) {
  bool held = to_printer_ || echo_ || printouts_ > 0;
  if (!in_job_) {
    job_status_ = Status::Ok();
    job_failed_ = false;
    Status begun = printer_.BeginJob();
    Keep(begun);
    job_failed_ = !begun.ok();
    // Set even when BeginJob failed, so that later bytes are dropped and BeginJob is not tried
    // again for each of them.
    in_job_ = true;
  }
  if (!job_failed_) {
    Status written = printer_.Write(bytes);
    Keep(written);
    job_failed_ = !written.ok();
  }
  // Bytes sent with neither routing, echo nor a printout make a job of their own.
  if (!held) {
    Status ended = printer_.EndJob();
    in_job_ = false;
    if (!job_failed_) Keep(ended);
  }
}

void OutputRouter::SendText(std::string_view text) {
  const bool utf8 = printer_.TakesUtf8();
  auto plain = [utf8](char c) {
    auto code = static_cast<uint8_t>(c);
    return code >= 0x20 && code != 0x7F && !(utf8 && code >= 0x80);
  };
  if (std::all_of(text.begin(), text.end(), plain)) {
    if (!text.empty()) Send(text);
  } else {
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (char c : text) {
      auto code = static_cast<uint8_t>(c);
      if (code < 0x20 || code == 0x7F) {
        bytes += ' ';
      } else if (utf8 && code >= 0x80) {
        AppendUtf8(bytes, Cp437ToUnicode(code));
      } else {
        bytes += c;
      }
    }
    Send(bytes);
  }
  // Counts the characters of `text`, not the bytes sent: for a UTF-8 printer "K\x94nig" goes out
  // as six bytes and moves the column by five.
  Advance(text.size());
}

// Rows come before the column, because ejecting and CR LF both bring the column to 0. From (3, 3)
// to (1, 2) this sends form feed, CR, one CR LF and two blanks.
void OutputRouter::MoveTo(int row, int col) {
  std::string bytes;
  if (row < printer_row_) {
    bytes += "\x0c\x0d";
    printer_row_ = printer_col_ = 0;
  }
  for (; printer_row_ < row; ++printer_row_) {
    bytes += "\r\n";
    printer_col_ = 0;
  }
  if (col < printer_col_) {
    bytes += '\r';
    printer_col_ = 0;
  }
  if (col > printer_col_) {
    bytes.append(static_cast<size_t>(col - printer_col_), ' ');
    printer_col_ = col;
  }
  if (!bytes.empty()) Send(bytes);
}

void OutputRouter::NewLineOnPaper() {
  Send("\r\n");
  ++printer_row_;
  printer_col_ = 0;
}

void OutputRouter::Eject() {
  Send("\x0c\x0d");
  printer_row_ = printer_col_ = 0;
}

void OutputRouter::ScreenText(std::string_view text) {
  ScreenBuffer& screen = console_.screen();
  int row = screen.cursor_row(), col = screen.cursor_col();
  bool still_cut = cut_row_ == row && col == kLastCol;
  if (!still_cut) WriteAt(console_, row, col, text);
  // The row also counts as cut when the text just fills it: 5 characters at column 75 give 80, and
  // no column is left for the cursor after them.
  cut_row_ = (still_cut || col + static_cast<int64_t>(text.size()) >= kScreenCols) ? row : -1;
}

void WriteAt(OutputRouter& out, int row, int col, std::string_view text) {
  if (!out.to_printer()) {
    WriteAt(out.console(), row, col, text);
    return;
  }
  // Paper has no negative positions.
  out.MoveTo(std::max(row, 0), std::max(col, 0));
  out.SendText(text);
}

void WriteAt(OutputRouter& out, int row, int col, const Value& value, std::string_view picture) {
  WriteAt(out, row, col, picture::Format(value, picture));
}

void RouteOutput(OutputRouter& out, std::string_view device) {
  if (SameName(device, "PRINTER")) out.SetDevice(true);
  if (SameName(device, "SCREEN")) out.SetDevice(false);
}

bool PrinterReady(OutputRouter& out) { return out.printer().Ready(); }

void EjectPage(OutputRouter& out) { out.Eject(); }

int PrinterRow(const OutputRouter& out) { return out.printer_row(); }
int PrinterColumn(const OutputRouter& out) { return out.printer_col(); }

void EchoToPrinter(OutputRouter& out, bool on) { out.SetEcho(on); }

void WriteLine(OutputRouter& out, std::string_view text) {
  ScreenNewLine(out.console());
  out.ScreenText(text);
  if (out.echo()) {
    out.NewLineOnPaper();
    out.SendText(text);
  }
}

void WriteText(OutputRouter& out, std::string_view text) {
  out.ScreenText(text);
  if (out.echo()) out.SendText(text);
}

}  // namespace toolkit
