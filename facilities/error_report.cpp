/*
 * Turns a failed Status into the user's choice or a ProgramQuit exception. ActiveRoutine objects
 * push and pop names on one list shared by the process, and that list is copied into the exception
 * for WriteQuitReport to print.
 */
#include "facilities/error_report.h"

namespace facilities {

namespace {

std::vector<std::string>& Routines() {
  static std::vector<std::string> routines;
  return routines;
}

}  // namespace

ActiveRoutine::ActiveRoutine(std::string_view name) { Routines().emplace_back(name); }
// Removes whichever name is last, so the objects must be destroyed in the reverse order of their
// creation, as scoped locals are.
ActiveRoutine::~ActiveRoutine() { Routines().pop_back(); }
std::vector<std::string> ActiveRoutine::Chain() { return Routines(); }

bool CanRetry(const Status& status) {
  switch (status.kind()) {
    case Status::Kind::kNotFound:
    case Status::Kind::kIoError:
    case Status::Kind::kDiskFull:
      return true;
    default:
      return false;
  }
}

ErrorChoice RaiseErrorReport(ErrorReporter& reporter, const Status& status, bool can_default) {
  bool can_retry = CanRetry(status);
  ErrorChoice choice = reporter.Choose(status.message().empty() ? status.ToString() : status.message(),
                                       can_retry, can_default);
  // An answer that was not offered counts as Quit.
  if ((choice == ErrorChoice::kRetry && can_retry) || (choice == ErrorChoice::kDefault && can_default)) {
    return choice;
  }
  // The chain is copied before unwinding starts to pop the names.
  throw ProgramQuit(status.message().empty() ? status.ToString() : status.message(), ActiveRoutine::Chain());
}

void WriteQuitReport(std::ostream& out, const ProgramQuit& quit) {
  out << "discotel: " << quit.text() << "\n";
  for (auto it = quit.chain().rbegin(); it != quit.chain().rend(); ++it)
    out << "called from: " << *it << "\n";
}

}  // namespace facilities
