// Test helper: a printer in memory that keeps every byte, counts jobs, and
// is ready or not as the test says.
#pragma once

#include <string>
#include <string_view>

#include "facilities/printer.h"

namespace facilities::testing {

class MemoryPrinter final : public Printer {
 public:
  bool Ready() override { return ready_; }
  Status BeginJob() override {
    if (!in_job_) {
      in_job_ = true;
      ++jobs_;
    }
    return Status::Ok();
  }
  Status Write(std::string_view bytes) override {
    DISCOTEL_RETURN_IF_ERROR(BeginJob());
    bytes_.append(bytes);
    return Status::Ok();
  }
  Status EndJob() override {
    in_job_ = false;
    return Status::Ok();
  }
  bool TakesUtf8() const override { return utf8_; }

  void set_ready(bool ready) { ready_ = ready; }
  void set_utf8(bool utf8) { utf8_ = utf8; }
  const std::string& bytes() const { return bytes_; }
  int jobs() const { return jobs_; }
  bool in_job() const { return in_job_; }

 private:
  std::string bytes_;
  bool ready_ = true;
  bool utf8_ = false;
  bool in_job_ = false;
  int jobs_ = 0;
};

}  // namespace facilities::testing
