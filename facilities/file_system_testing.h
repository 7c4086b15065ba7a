// Test helper: a FileSystem that passes every call to another one, for a
// test to bend. A test derives from it and overrides only the calls it
// wants to change (a refused create, a failed rename), calling the
// ForwardingFileSystem's own method for the rest; files it opens can be
// wrapped by overriding WrapFile, most simply in a ForwardingFile that
// overrides the reads or writes to fail. Used as it stands (ViewOf), it is
// a view of a folder owned elsewhere, where an owner is wanted.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "facilities/file_system.h"

namespace facilities::testing {

// An open file that passes every call to the file it wraps
// (facilities/file_system.h).
using facilities::ForwardingFile;

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}
  // Not copied: a copy of a derived forwarder would forward past its hooks
  // (ViewOf gives a forwarder to one).
  ForwardingFileSystem(const ForwardingFileSystem&) = delete;
  ForwardingFileSystem& operator=(const ForwardingFileSystem&) = delete;

  Result<std::unique_ptr<File>> Open(const std::string& name, OpenMode mode) override {
    auto file = base_.Open(name, mode);
    if (!file.ok()) return file.status();
    return WrapFile(name, std::move(file).value());
  }
  bool Exists(const std::string& name) override { return base_.Exists(name); }
  Status Remove(const std::string& name) override { return base_.Remove(name); }
  Status Rename(const std::string& from, const std::string& to) override { return base_.Rename(from, to); }
  Result<std::vector<std::string>> List() override { return base_.List(); }
  Status SyncFolder() override { return base_.SyncFolder(); }

 protected:
  // The file `name` as the base opened it, to be handed to the caller of
  // Open; the default hands it on as it is.
  virtual std::unique_ptr<File> WrapFile(const std::string& name, std::unique_ptr<File> file) {
    (void)name;
    return file;
  }
  FileSystem& base() { return base_; }

 private:
  FileSystem& base_;
};

// A view of `folder`, which is owned elsewhere, for a holder that wants to
// own the file system it is given (TestActions).
inline std::unique_ptr<FileSystem> ViewOf(FileSystem& folder) {
  return std::make_unique<ForwardingFileSystem>(folder);
}

}  // namespace facilities::testing
