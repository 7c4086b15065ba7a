// Test helper: a CD drive that holds the table of contents a test gives it,
// or no disc.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "facilities/disc_toc.h"

namespace facilities::testing {

class FixedDiscReader final : public DiscReader {
 public:
  explicit FixedDiscReader(std::optional<DiscToc> toc = std::nullopt) : toc_(std::move(toc)) {}
  Result<DiscToc> Read(const std::string& device) override {
    devices.push_back(device);
    if (!toc_)
      return Status::IoError((device.empty() ? "/dev/cdrom" : device) + ": no audio CD could be read");
    return *toc_;
  }
  std::vector<std::string> devices;

 private:
  std::optional<DiscToc> toc_;
};

}  // namespace facilities::testing
