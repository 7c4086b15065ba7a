// A folder held in memory. Open files share their contents with the folder,
// as on a real disk: a file removed while open stays readable through its
// handle, and a rename replaces the target at once. Threads may use the
// folder at once, each with files of its own or only reading a shared one.
#include <algorithm>
#include <map>
#include <mutex>

#include "facilities/file_system.h"

namespace facilities {
namespace {

using Contents = std::shared_ptr<std::vector<uint8_t>>;

class MemoryFile final : public File {
 public:
  MemoryFile(Contents data, bool writable, std::string name)
      : data_(std::move(data)), writable_(writable), name_(std::move(name)) {}

  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    *got = 0;
    if (offset >= data_->size()) return Status::Ok();
    size_t n = std::min<uint64_t>(out.size(), data_->size() - offset);
    std::copy_n(data_->begin() + static_cast<ptrdiff_t>(offset), n, out.begin());
    *got = n;
    return Status::Ok();
  }

  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) return Status::IoError(name_ + ": Bad file descriptor");
    if (offset + data.size() > data_->size()) data_->resize(offset + data.size());
    std::copy(data.begin(), data.end(), data_->begin() + static_cast<ptrdiff_t>(offset));
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (!writable_) return Status::IoError(name_ + ": Bad file descriptor");
    data_->resize(size);
    return Status::Ok();
  }

  void ExpectSize(uint64_t size) override {
    // At least doubled, as growing by writes would, so that many small
    // hints cost no more than the writes alone.
    if (writable_ && size > data_->capacity()) data_->reserve(std::max<uint64_t>(size, 2 * data_->capacity()));
  }

  Status Sync() override { return Status::Ok(); }
  Result<uint64_t> Size() override { return static_cast<uint64_t>(data_->size()); }

 private:
  Contents data_;
  bool writable_;
  std::string name_;
};

class MemoryFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<File>> Open(const std::string& name, OpenMode mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(name);
    if (mode == OpenMode::kCreate) {
      auto contents = std::make_shared<std::vector<uint8_t>>();
      files_[name] = contents;
      return std::unique_ptr<File>(new MemoryFile(contents, true, name));
    }
    if (it == files_.end()) return Status::NotFound(name + ": No such file or directory");
    return std::unique_ptr<File>(new MemoryFile(it->second, mode == OpenMode::kReadWrite, name));
  }

  bool Exists(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.count(name) != 0;
  }

  Status Remove(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.erase(name) == 0) return Status::NotFound(name + ": No such file or directory");
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(from);
    if (it == files_.end()) return Status::NotFound(from + ": No such file or directory");
    Contents contents = it->second;
    files_.erase(it);
    files_[to] = contents;
    return Status::Ok();
  }

  Result<std::vector<std::string>> List() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, contents] : files_) names.push_back(name);
    return names;
  }

  Status SyncFolder() override { return Status::Ok(); }

 private:
  std::mutex mutex_;  // over files_
  std::map<std::string, Contents> files_;
};

}  // namespace

std::unique_ptr<FileSystem> NewMemoryFileSystem() { return std::make_unique<MemoryFileSystem>(); }

}  // namespace facilities
