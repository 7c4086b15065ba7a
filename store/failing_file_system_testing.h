// Test helper: a FileSystem that passes everything to another one and makes
// the Nth write, truncate, sync or rename fail, as a full disk would.
#pragma once

#include <memory>
#include <string>

#include "facilities/file_system.h"
#include "facilities/file_system_testing.h"

namespace store::testing {

class FailingFileSystem final : public facilities::testing::ForwardingFileSystem {
 public:
  explicit FailingFileSystem(facilities::FileSystem& base) : ForwardingFileSystem(base) {}

  // The `n`th operation from now (1 = the next one) fails; 0 means none.
  void FailAt(int n) {
    fail_at_ = n;
    seen_ = 0;
  }
  bool fired() const { return fired_; }
  // A read-only folder: files open for reading only, nothing is created.
  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  // True when this operation is the one chosen to fail.
  bool Hit() {
    if (fail_at_ == 0) return false;
    if (++seen_ == fail_at_) {
      fired_ = true;
      return true;
    }
    return false;
  }

  facilities::Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                             facilities::OpenMode mode) override {
    if (read_only_ && mode != facilities::OpenMode::kRead) {
      return facilities::Status::IoError(name + ": Permission denied");
    }
    if (mode == facilities::OpenMode::kCreate && Hit()) return Full(name);
    return ForwardingFileSystem::Open(name, mode);
  }
  facilities::Status Rename(const std::string& from, const std::string& to) override {
    if (Hit()) return facilities::Status::IoError(from + ": rename failed");
    return ForwardingFileSystem::Rename(from, to);
  }

  static facilities::Status Full(const std::string& name) {
    return facilities::Status::DiskFull(name + ": No space left on device");
  }

 protected:
  std::unique_ptr<facilities::File> WrapFile(const std::string& name,
                                             std::unique_ptr<facilities::File> file) override {
    return std::make_unique<FailingFile>(*this, std::move(file), name);
  }

 private:
  class FailingFile final : public facilities::testing::ForwardingFile {
   public:
    FailingFile(FailingFileSystem& fs, std::unique_ptr<facilities::File> base, std::string name)
        : ForwardingFile(std::move(base)), fs_(fs), name_(std::move(name)) {}
    facilities::Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      if (fs_.Hit()) {
        // A full disk takes part of the write before it refuses the rest;
        // what that part met does not matter, the write fails as a whole.
        if (data.size() > 1) (void)base().WriteAt(offset, data.first(data.size() / 2));
        return Full(name_);
      }
      return base().WriteAt(offset, data);
    }
    facilities::Status Sync() override {
      if (fs_.Hit()) return Full(name_);
      return base().Sync();
    }

   private:
    FailingFileSystem& fs_;
    std::string name_;
  };

  int fail_at_ = 0;
  int seen_ = 0;
  bool fired_ = false;
  bool read_only_ = false;
};

}  // namespace store::testing
