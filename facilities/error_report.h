// The error report: the one place where a failed operation that the program
// does not test (a table store call) is shown to the user, with the choices
// Quit, and Retry or Default where they apply.
//
// The box (ConsoleErrorReporter): rows 8 to 15, columns 10 to 69, a double
// frame in bright white on red ("W+/R") with " Error " in its top edge; the
// error text from row 10, column 12, wrapped at 56 columns over up to three
// lines; row 14 names the choices, "Q Quit", "R Retry", "D Default", only
// those offered. The keys Q, R and D (either case) choose; other keys are
// ignored. The screen under the box and the colours are put back after
// Retry and Default.
//
// Quit throws ProgramQuit, which main() catches: it restores the terminal,
// writes WriteQuitReport() to standard error and ends with status 1.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/status.h"

namespace facilities {

enum class ErrorChoice { kQuit, kRetry, kDefault };

// Shows a failure and returns the user's choice among those offered (Quit
// is always offered).
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  virtual ErrorChoice Choose(const std::string& text, bool can_retry, bool can_default) = 0;
};

// The user chose Quit: the error text and the chain of routines that were
// active, outermost first.
class ProgramQuit : public std::runtime_error {
 public:
  ProgramQuit(std::string text, std::vector<std::string> chain)
      : std::runtime_error(text), text_(std::move(text)), chain_(std::move(chain)) {}
  const std::string& text() const { return text_; }
  const std::vector<std::string>& chain() const { return chain_; }

 private:
  std::string text_;
  std::vector<std::string> chain_;
};

// The lines main() writes to standard error after Quit:
//   discotel: <text>
//   called from: ReindexCatalogue
//   called from: RunMainMenu
// (innermost routine first).
void WriteQuitReport(std::ostream& out, const ProgramQuit& quit);

// Marks a routine as active while the object lives; the error report names
// the chain of active routines. The name is the marked function's own.
class ActiveRoutine {
 public:
  explicit ActiveRoutine(std::string_view name);
  ~ActiveRoutine();
  ActiveRoutine(const ActiveRoutine&) = delete;
  ActiveRoutine& operator=(const ActiveRoutine&) = delete;
  // The active routines, outermost first.
  static std::vector<std::string> Chain();
};

// Whether Retry makes sense for `status`: a failure of the host (a missing
// file, a full disk, an I/O error) may go away; damaged data or a wrong
// field name will not.
bool CanRetry(const Status& status);

// Shows the failed `status` through `reporter`. Returns kRetry or kDefault
// (only when offered); on Quit throws ProgramQuit with the active chain.
ErrorChoice RaiseErrorReport(ErrorReporter& reporter, const Status& status, bool can_default);

}  // namespace facilities
