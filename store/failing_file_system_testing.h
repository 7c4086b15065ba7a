// Test helper: a FileSystem that passes everything to another one and makes
// the Nth write, truncate, sync or rename fail, as a full disk would.
#pragma once

#include <memory>
#include <string>

#include "facilities/file_system.h"

namespace store::testing {

class FailingFileSystem final : public facilities::FileSystem {
 public:
  explicit FailingFileSystem(facilities::FileSystem& base) : base_(base) {}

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
    auto file = base_.Open(name, mode);
    if (!file.ok()) return file.status();
    return std::unique_ptr<facilities::File>(new FailingFile(*this, std::move(file).value(), name));
  }
  bool Exists(const std::string& name) override { return base_.Exists(name); }
  facilities::Status Remove(const std::string& name) override { return base_.Remove(name); }
  facilities::Status Rename(const std::string& from, const std::string& to) override {
    if (Hit()) return facilities::Status::IoError(from + ": rename failed");
    return base_.Rename(from, to);
  }
  facilities::Result<std::vector<std::string>> List() override { return base_.List(); }
  facilities::Status SyncFolder() override { return base_.SyncFolder(); }

  static facilities::Status Full(const std::string& name) {
    return facilities::Status::DiskFull(name + ": No space left on device");
  }

 private:
  class FailingFile final : public facilities::File {
   public:
    FailingFile(FailingFileSystem& fs, std::unique_ptr<facilities::File> base, std::string name)
        : fs_(fs), base_(std::move(base)), name_(std::move(name)) {}
    facilities::Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
      return base_->ReadAt(offset, out, got);
    }
    facilities::Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      if (fs_.Hit()) {
        // A full disk takes part of the write before it refuses the rest.
        if (data.size() > 1) base_->WriteAt(offset, data.first(data.size() / 2));
        return Full(name_);
      }
      return base_->WriteAt(offset, data);
    }
    facilities::Status Truncate(uint64_t size) override { return base_->Truncate(size); }
    void ExpectSize(uint64_t size) override { base_->ExpectSize(size); }
    facilities::Status Sync() override {
      if (fs_.Hit()) return Full(name_);
      return base_->Sync();
    }
    facilities::Result<uint64_t> Size() override { return base_->Size(); }

   private:
    FailingFileSystem& fs_;
    std::unique_ptr<facilities::File> base_;
    std::string name_;
  };

  facilities::FileSystem& base_;
  int fail_at_ = 0;
  int seen_ = 0;
  bool fired_ = false;
  bool read_only_ = false;
};

}  // namespace store::testing
