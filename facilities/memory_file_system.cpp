// A folder held in memory. Open files share their contents with the folder,
// as on a real disk: a file removed while open stays readable through its
// handle, a rename replaces the target at once, a hard link shares the
// bytes, and a write gives the file a new modification time (a tick of a
// clock of the process's own) while its inode stays. Threads may use the
// folder at once, each with files of its own or only reading a shared one.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>

#include "facilities/file_system.h"

namespace facilities {
namespace {

// Both counters serve the whole process, so Nodes in different folders still get different inodes,
// and each creation or change takes a tick of its own.
std::atomic<int64_t> ticks{1};
std::atomic<uint64_t> inodes{1};

// A file's bytes with what Identify reports of them.
struct Node : std::vector<uint8_t> {
  Node() : modified_ns(ticks++), inode(inodes++) {}
  // Two changes in quick succession still get different times, which a clock of limited resolution
  // could not promise.
  void Touch() { modified_ns = ticks++; }
  std::atomic<int64_t> modified_ns;
  uint64_t inode;
};
using Contents = std::shared_ptr<Node>;

// An open handle on a Node. It shares ownership of the bytes, so they live until the last handle
// and the last name are gone. Reads and writes here take no lock: the folder's mutex covers its
// tables, not the contents, and a write that grows the vector may move the bytes under a reader in
// another thread.
class MemoryFile final : public File {
 public:
  MemoryFile(Contents data, bool writable, std::string name)
      : data_(std::move(data)), writable_(writable), name_(std::move(name)) {}

  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    *got = 0;
    // At or past the end nothing is read and that is no error. Leaving here also keeps the
    // unsigned subtraction below from wrapping round.
    if (offset >= data_->size()) return Status::Ok();
    // With 10 bytes held, offset 8 and room for 5, this is min(5, 2) = 2: a short read at the end.
    size_t n = std::min<uint64_t>(out.size(), data_->size() - offset);
    std::copy_n(data_->begin() + static_cast<ptrdiff_t>(offset), n, out.begin());
    *got = n;
    return Status::Ok();
  }

  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    if (!writable_) return Status::IoError(name_ + ": Bad file descriptor");
    // A write past the end fills the gap with zeros: with 4 bytes held, 3 bytes at offset 6 make
    // the size 9, and bytes 4 and 5 read as 0. A write inside the file leaves its size alone.
    if (offset + data.size() > data_->size()) data_->resize(offset + data.size());
    std::copy(data.begin(), data.end(), data_->begin() + static_cast<ptrdiff_t>(offset));
    data_->Touch();
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (!writable_) return Status::IoError(name_ + ": Bad file descriptor");
    // Shrinking drops the tail; growing adds zero bytes.
    data_->resize(size);
    data_->Touch();
    return Status::Ok();
  }

  // Only capacity changes here: Size() and the modification time stay as they were, and a handle
  // that may not write ignores the hint.
  void ExpectSize(uint64_t size) override {
    // At least doubled, as growing by writes would, so that many small
    // hints cost no more than the writes alone.
    if (writable_ && size > data_->capacity())
      data_->reserve(std::max<uint64_t>(size, 2 * data_->capacity()));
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
      DISCOTEL_RETURN_IF_ERROR(CheckParent(name));
      if (folders_.count(name) != 0) return Status::FromErrno(name, EISDIR);
      // Creating over an existing name puts a new, empty Node there, with its own inode. Handles
      // opened earlier and other hard links keep the old Node with its bytes.
      auto contents = std::make_shared<Node>();
      files_[name] = contents;
      return std::unique_ptr<File>(new MemoryFile(contents, true, name));
    }
    if (it == files_.end()) return Status::NotFound(name + ": No such file or directory");
    return std::unique_ptr<File>(new MemoryFile(it->second, mode == OpenMode::kReadWrite, name));
  }

  bool Exists(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.count(name) != 0 || folders_.count(name) != 0;
  }

  // This drops the name alone; the Node goes with its last owner. Folders are not looked at, so a
  // folder's name gives NotFound.
  Status Remove(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (files_.erase(name) == 0) return Status::NotFound(name + ": No such file or directory");
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(from);
    if (it == files_.end()) return Status::NotFound(from + ": No such file or directory");
    DISCOTEL_RETURN_IF_ERROR(CheckParent(to));
    if (folders_.count(to) != 0) return Status::FromErrno(from + " -> " + to, EISDIR);
    // This copy keeps the Node alive across the erase, which ends the iterator. Erasing before
    // storing also makes a rename onto the same name leave the file in place.
    Contents contents = it->second;
    files_.erase(it);
    files_[to] = contents;
    return Status::Ok();
  }

  Result<std::vector<std::string>> List() override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    // Only names without a slash are at the top level. Files come first and folders after, each
    // group in sorted order, so the whole list is not sorted.
    for (const auto& [name, contents] : files_) {
      if (name.find('/') == std::string::npos) names.push_back(name);
    }
    for (const std::string& folder : folders_) {
      if (folder.find('/') == std::string::npos) names.push_back(folder);
    }
    return names;
  }

  Status SyncFolder() override { return Status::Ok(); }

  Status MakeFolder(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    DISCOTEL_RETURN_IF_ERROR(CheckParent(name));
    if (files_.count(name) != 0 || folders_.count(name) != 0) return Status::FromErrno(name, EEXIST);
    folders_.insert(name);
    return Status::Ok();
  }

  Result<std::vector<std::string>> ListFolder(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (folders_.count(folder) == 0) {
      // A file under that name is told apart from no entry at all, as the system's own error
      // numbers do.
      return Status::FromErrno(folder, files_.count(folder) != 0 ? ENOTDIR : ENOENT);
    }
    std::string prefix = folder + "/";
    std::vector<std::string> names;
    auto take = [&](const std::string& name) {
      // For folder "a" the prefix is "a/": "a/b" gives "b", "a/b/c" is left out because another
      // slash follows the prefix, and "ab" does not match.
      if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos) {
        names.push_back(name.substr(prefix.size()));
      }
    };
    for (const auto& [name, contents] : files_) take(name);
    for (const std::string& name : folders_) take(name);
    return names;
  }

  Status SyncSubfolder(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // There is nothing to flush, but a folder that does not exist is still reported.
    if (folders_.count(folder) == 0) return Status::FromErrno(folder, ENOENT);
    return Status::Ok();
  }

  Result<FileIdentity> Identify(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    FileIdentity id;
    // For a folder only is_folder is set; the other fields keep what FileIdentity starts with.
    if (folders_.count(name) != 0) {
      id.is_folder = true;
      return id;
    }
    auto it = files_.find(name);
    if (it == files_.end()) return Status::NotFound(name + ": No such file or directory");
    id.size = it->second->size();
    id.modified_ns = it->second->modified_ns;
    id.inode = it->second->inode;
    return id;
  }

  Status Link(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(from);
    if (it == files_.end()) return Status::NotFound(from + ": No such file or directory");
    DISCOTEL_RETURN_IF_ERROR(CheckParent(to));
    if (files_.count(to) != 0 || folders_.count(to) != 0)
      return Status::FromErrno(from + " -> " + to, EEXIST);
    // Both names now hold one Node, so Identify gives the same inode for each and a write through
    // either shows in both. The modification time does not change.
    files_[to] = it->second;
    return Status::Ok();
  }

 private:
  // A name in a subfolder needs the subfolder, as on a disk.
  Status CheckParent(const std::string& name) const {
    // The caller must hold mutex_, which cannot be locked twice by one thread. Only the nearest
    // folder is checked, "a/b" for "a/b/c": MakeFolder made the same check for "a/b", and folders
    // are not removed, so those further up exist too.
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return Status::Ok();
    std::string parent = name.substr(0, slash);
    if (folders_.count(parent) != 0) return Status::Ok();
    return Status::FromErrno(name, files_.count(parent) != 0 ? ENOTDIR : ENOENT);
  }

  std::mutex mutex_;  // over files_ and folders_
  // A name is never in both tables: Open, Rename, Link and MakeFolder each refuse one that the
  // other table holds.
  std::map<std::string, Contents> files_;
  std::set<std::string> folders_;
};

}  // namespace

std::unique_ptr<FileSystem> NewMemoryFileSystem() { return std::make_unique<MemoryFileSystem>(); }

}  // namespace facilities
