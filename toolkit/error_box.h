// The error report's box on a Console (ConsoleErrorReporter): rows 8 to
// 15, columns 10 to 69, described in facilities/error_report.h.
#pragma once

#include <string>

#include "facilities/error_report.h"
#include "toolkit/console.h"

namespace toolkit {

using facilities::ErrorChoice;
using facilities::ErrorReporter;

// Draws the box on a Console and waits for a key.
class ConsoleErrorReporter final : public ErrorReporter {
 public:
  explicit ConsoleErrorReporter(Console& console) : console_(console) {}
  ErrorChoice Choose(const std::string& text, bool can_retry, bool can_default) override;

 private:
  Console& console_;
};

}  // namespace toolkit
