// The real catalogue folder, through POSIX calls on a folder descriptor, so
// that the program's later changes of working directory cannot move it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "facilities/file_system.h"

namespace facilities {
namespace {

// An open descriptor with at most one read-only mapping of the file; the object owns both and
// releases them when it goes. Reads and writes name their offset, so they neither use nor move the
// descriptor's file position.
class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFile() override {
    Unmap();
    ::close(fd_);
  }

  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    *got = 0;
    // One pread may give less than was asked, so the loop goes on until the buffer is full or the
    // file ends. If 100 bytes are wanted and the calls give 60 and then 0, the result is Ok with
    // *got at 60. After an error *got still counts what was read before it.
    while (*got < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + *got, out.size() - *got, static_cast<off_t>(offset + *got));
      if (n < 0) {
        // A signal arrived before anything was read: the same read is tried again.
        if (errno == EINTR) continue;
        return Status::FromErrno(name_, errno);
      }
      if (n == 0) break;
      *got += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::FromErrno(name_, errno);
      }
      // A short write goes on where it stopped: if 40 of 100 bytes were taken, the next call
      // writes the other 60 at offset + 40. An error later on leaves the earlier bytes in the
      // file.
      done += static_cast<size_t>(n);
    }
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return Status::FromErrno(name_, errno);
    return Status::Ok();
  }

  Status Sync() override {
    if (::fsync(fd_) != 0) return Status::FromErrno(name_, errno);
    return Status::Ok();
  }

  // The pages go to the disk while the writer carries on; a failure here
  // shows again, and counts, at Sync.
  void StartWriteBack(uint64_t offset, uint64_t size) override {
    (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  }

  Result<uint64_t> Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Status::FromErrno(name_, errno);
    return static_cast<uint64_t>(st.st_size);
  }

  // A shared mapping is coherent with pwrite through any descriptor on
  // Linux, so the view follows the table's in-place writes.
  const uint8_t* MapRead(uint64_t size) override {
    // Each call ends the view given by the one before, even when the new mapping fails, so a
    // caller must drop the old pointer first. The size must lie within the file: touching a page
    // wholly past its end raises SIGBUS.
    Unmap();
    // mmap refuses a length of zero, and a size beyond size_t would be cut short by the cast
    // below.
    if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) return nullptr;
    void* at = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fd_, 0);
    if (at == MAP_FAILED) return nullptr;
    map_ = at;
    map_size_ = static_cast<size_t>(size);
    return static_cast<const uint8_t*>(at);
  }

 private:
  void Unmap() {
    // Clearing the fields afterwards makes a second call do nothing, which the destructor relies
    // on when no view is left.
    if (map_ != nullptr) ::munmap(map_, map_size_);
    map_ = nullptr;
    map_size_ = 0;
  }

  int fd_;
  std::string name_;
  void* map_ = nullptr;
  size_t map_size_ = 0;
};

class PosixFileSystem final : public FileSystem {
 public:
  // Takes ownership of the descriptor. It may be -1 when the folder did not open; Open then
  // reports NotFound and Exists answers false.
  explicit PosixFileSystem(int dir_fd) : dir_fd_(dir_fd) {}
  ~PosixFileSystem() override {
    if (dir_fd_ >= 0) ::close(dir_fd_);
  }

  Result<std::unique_ptr<File>> Open(const std::string& name, OpenMode mode) override {
    if (dir_fd_ < 0) return Status::NotFound(name + ": the catalogue folder cannot be opened");
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::kRead:
        flags |= O_RDONLY;
        break;
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kCreate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    // The mode counts only when O_CREAT makes the file, and the umask takes bits away from it:
    // 0666 under umask 022 gives 0644.
    int fd = ::openat(dir_fd_, name.c_str(), flags, 0666);
    if (fd < 0) return Status::FromErrno(name, errno);
    return std::unique_ptr<File>(new PosixFile(fd, name));
  }

  bool Exists(const std::string& name) override {
    struct stat st;
    // Links are followed, so one that leads nowhere does not exist here. Any other failure to look
    // also answers false.
    return dir_fd_ >= 0 && ::fstatat(dir_fd_, name.c_str(), &st, 0) == 0;
  }

  Status Remove(const std::string& name) override {
    // Without AT_REMOVEDIR this removes files and links but refuses a folder.
    if (::unlinkat(dir_fd_, name.c_str(), 0) != 0) return Status::FromErrno(name, errno);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::renameat(dir_fd_, from.c_str(), dir_fd_, to.c_str()) != 0) {
      return Status::FromErrno(from + " -> " + to, errno);
    }
    return Status::Ok();
  }

  Result<std::vector<std::string>> List() override {
    // closedir closes the descriptor it was given, so the listing works on a duplicate and dir_fd_
    // stays open. The duplicate shares its read position with dir_fd_, hence the rewind below:
    // without it a second List would start where the first one ended.
    int fd = ::dup(dir_fd_);
    if (fd < 0) return Status::FromErrno("catalogue folder", errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return Status::FromErrno("catalogue folder", errno);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
      // Copied at once, since the next readdir may overwrite the entry.
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
  }

  Status SyncFolder() override {
    // Syncing a file does not by itself make its name last; new, renamed and removed names reach
    // the disk with the folder.
    if (::fsync(dir_fd_) != 0) return Status::FromErrno("catalogue folder", errno);
    return Status::Ok();
  }

  Status MakeFolder(const std::string& name) override {
    if (::mkdirat(dir_fd_, name.c_str(), 0777) != 0) return Status::FromErrno(name, errno);
    return Status::Ok();
  }

  Result<std::vector<std::string>> ListFolder(const std::string& folder) override {
    // A descriptor opened afresh starts at the first entry, so no rewind is needed as in List.
    // O_DIRECTORY makes a plain file fail with ENOTDIR.
    int fd = ::openat(dir_fd_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno(folder, errno);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return Status::FromErrno(folder, errno);
    }
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
  }

  Status SyncSubfolder(const std::string& folder) override {
    int fd = ::openat(dir_fd_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno(folder, errno);
    // The error number is kept before close, which may set errno itself.
    int failed = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    if (failed != 0) return Status::FromErrno(folder, failed);
    return Status::Ok();
  }

  Result<FileIdentity> Identify(const std::string& name) override {
    struct stat st;
    if (::fstatat(dir_fd_, name.c_str(), &st, 0) != 0) return Status::FromErrno(name, errno);
    FileIdentity id;
    id.is_folder = S_ISDIR(st.st_mode);
    id.size = static_cast<uint64_t>(st.st_size);
    // Widened before multiplying, so the product is worked out in 64 bits: 2 s and 5 ns give
    // 2000000005.
    id.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.inode = static_cast<uint64_t>(st.st_ino);
    return id;
  }

  Status Link(const std::string& from, const std::string& to) override {
    // An existing target is refused with EEXIST, unlike Rename, which replaces it.
    if (::linkat(dir_fd_, from.c_str(), dir_fd_, to.c_str(), 0) != 0) {
      return Status::FromErrno(from + " -> " + to, errno);
    }
    return Status::Ok();
  }

 private:
  int dir_fd_;
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem(const std::string& dir) {
  // A folder that cannot be opened is not reported here: the -1 goes into the object, and the
  // calls made on it later fail.
  return std::make_unique<PosixFileSystem>(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

namespace {

// A scratch folder: a real one, removed once it is empty.
class ScratchFileSystem final : public FileSystem {
 public:
  // Members are set up in the order they are declared, so dir_ already holds the path when files_
  // is made from it; the parameter has been moved from by then.
  explicit ScratchFileSystem(std::string dir) : dir_(std::move(dir)), files_(NewPosixFileSystem(dir_)) {}
  ~ScratchFileSystem() override {
    auto names = files_->List();
    // Errors are passed over, as a destructor has no one to return them to. Remove does not take
    // folders, so a subfolder stays, and rmdir then leaves the scratch folder in place as well.
    if (names.ok()) {
      for (const std::string& name : *names) files_->Remove(name).IgnoreError();
    }
    // Closes the folder's descriptor before the folder itself is removed.
    files_.reset();
    ::rmdir(dir_.c_str());
  }
  Result<std::unique_ptr<File>> Open(const std::string& name, OpenMode mode) override {
    return files_->Open(name, mode);
  }
  bool Exists(const std::string& name) override { return files_->Exists(name); }
  Status Remove(const std::string& name) override { return files_->Remove(name); }
  Status Rename(const std::string& from, const std::string& to) override { return files_->Rename(from, to); }
  Result<std::vector<std::string>> List() override { return files_->List(); }
  Status SyncFolder() override { return files_->SyncFolder(); }

 private:
  std::string dir_;
  std::unique_ptr<FileSystem> files_;
};

}  // namespace

Result<std::unique_ptr<FileSystem>> NewScratchFileSystem() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string dir = parent + "/discotel-XXXXXX";
  // mkdtemp writes the name it chose over the six X's in place, so from here on dir holds the real
  // path, of a folder only its owner may enter.
  if (::mkdtemp(dir.data()) == nullptr) return Status::FromErrno(parent, errno);
  return std::unique_ptr<FileSystem>(std::make_unique<ScratchFileSystem>(dir));
}

}  // namespace facilities
