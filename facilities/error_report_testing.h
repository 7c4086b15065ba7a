// Test helper: an ErrorReporter that records every report and answers with
// scripted choices (Quit once the script is used up).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "facilities/error_report.h"

namespace facilities::testing {

class ScriptedErrorReporter final : public ErrorReporter {
 public:
  struct Report {
    std::string text;
    bool can_retry;
    bool can_default;
  };
  explicit ScriptedErrorReporter(std::deque<ErrorChoice> answers = {}) : answers_(std::move(answers)) {}
  ErrorChoice Choose(const std::string& text, bool can_retry, bool can_default) override {
    reports_.push_back({text, can_retry, can_default});
    if (answers_.empty()) return ErrorChoice::kQuit;
    ErrorChoice c = answers_.front();
    answers_.pop_front();
    return c;
  }
  const std::vector<Report>& reports() const { return reports_; }

 private:
  std::deque<ErrorChoice> answers_;
  std::vector<Report> reports_;
};

}  // namespace facilities::testing
