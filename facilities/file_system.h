// FileSystem: the host's byte files, as the rest of DISCOTEL sees them.
//
// Names are plain file names in one folder (the catalogue folder, the current
// directory for the real program). Two implementations: PosixFileSystem over
// a real folder, and MemoryFileSystem for tests, which keeps the same
// contract for short reads, missing files and rename-over. Faults can be
// injected by wrapping either in a decorator (tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facilities/status.h"

namespace facilities {

// An open file. Reads and writes are positioned; short reads happen only at
// the end of the file.
class File {
 public:
  virtual ~File() = default;
  // Reads up to out.size() bytes at `offset`; *got is the number read, less
  // than asked only at the end of the file.
  virtual Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) = 0;
  // Writes all of `data` at `offset`, growing the file as needed.
  virtual Status WriteAt(uint64_t offset, std::span<const uint8_t> data) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  // Forces written data to stable storage.
  virtual Status Sync() = 0;
  virtual Result<uint64_t> Size() = 0;
  // The file's first `size` bytes as read-only memory that shows every
  // later write to the file at once (a shared mapping), for reading much
  // of a file in any order; nullptr where the file system has no such
  // view or it cannot be made. It stays valid until the next MapRead or
  // until the file is closed, and only bytes the file still holds may be
  // read through it.
  virtual const uint8_t* MapRead(uint64_t size) {
    (void)size;
    return nullptr;
  }
  // Says that writes will soon grow the file to `size` bytes, so that a
  // file held in memory takes its room at once rather than growing step
  // by step. Changes nothing that can be read.
  virtual void ExpectSize(uint64_t size) { (void)size; }
  // Starts writing the `size` bytes written at `offset` to stable storage
  // without waiting for them, so that the next Sync has less left to wait
  // for. Makes nothing durable: only Sync does.
  virtual void StartWriteBack(uint64_t offset, uint64_t size) {
    (void)offset;
    (void)size;
  }
};

// What tells one file's contents from another's without reading them: a
// file rewritten in place keeps its inode and gets a new modification
// time; one renamed into place or copied in has another inode.
struct FileIdentity {
  bool is_folder = false;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // since the epoch
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class OpenMode {
  kRead,       // existing file, read only
  kReadWrite,  // existing file, read and write
  kCreate,     // create or truncate, read and write
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Result<std::unique_ptr<File>> Open(const std::string& name, OpenMode mode) = 0;
  virtual bool Exists(const std::string& name) = 0;
  virtual Status Remove(const std::string& name) = 0;
  // Renames `from` to `to`, replacing `to` if it exists, atomically.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Names of the files in the folder.
  virtual Result<std::vector<std::string>> List() = 0;
  // Makes renames and removals in the folder durable.
  virtual Status SyncFolder() = 0;

  // Subfolders of the folder. A name may then be "FOLDER/NAME" in every
  // call above and below; the plain calls stay within the folder itself.
  // The defaults say the file system has no such thing, so that a
  // decorator that does not pass them on fails cleanly.
  virtual Status MakeFolder(const std::string& name);
  // Names of the entries of the subfolder `folder`.
  virtual Result<std::vector<std::string>> ListFolder(const std::string& folder);
  // SyncFolder() for the subfolder `folder`.
  virtual Status SyncSubfolder(const std::string& folder);
  // Size, modification time and inode of `name`, a file or a folder.
  virtual Result<FileIdentity> Identify(const std::string& name);
  // A second name `to` for the file `from` (a hard link): both then name
  // the same bytes. Fails, creating nothing, where the file system cannot
  // link or `to` exists.
  virtual Status Link(const std::string& from, const std::string& to);

  // The name under which `name` exists when letter case is ignored
  // ("cd.dbf" finds "CD.DBF"); a name that matches no file comes back in
  // upper case, the name under which it will be created.
  std::string Resolve(std::string_view name);
  // Exists(), ignoring letter case.
  bool ExistsAnyCase(std::string_view name);

  // Whole-file helpers.
  Result<std::vector<uint8_t>> ReadAll(const std::string& name);
  // Writes `data` to a temporary name, syncs it and renames it into place:
  // `name` holds either its old contents or all of `data`, never a part.
  Status WriteAllAtomically(const std::string& name, std::span<const uint8_t> data);
};

std::string UpperCase(std::string_view text);

// A file being written under a temporary name in the same folder, put in
// place of its target by Commit() (sync, rename, sync the folder). A file
// never committed is removed when the object goes away, so a failed write
// leaves the target as it was.
class AtomicFile {
 public:
  // Creates the temporary file for `target`.
  static Result<std::unique_ptr<AtomicFile>> Create(FileSystem& fs, const std::string& target);
  // Whether `name` is of the form Create gives its temporary files
  // ("CD.CMP.tmp1234-0": the target, ".tmp", a process id, "-", a count).
  static bool IsTemporaryName(std::string_view name);
  // A temporary name for `target` of that form, none given before in this
  // process, for a file of several steps kept under it until it is put in
  // place.
  static std::string TemporaryName(const std::string& target);
  ~AtomicFile();

  File& file() { return *file_; }
  const std::string& temp_name() const { return temp_name_; }
  // Sequential writing at the end of what was written so far.
  Status Append(std::span<const uint8_t> data);
  uint64_t written() const { return written_; }
  Status Commit();
  // For a scratch file, read back and never committed: what is appended is
  // not sent on to the disk as it comes, where it would only hold up the
  // files that must get there.
  void KeepFromDisk() { write_back_ = false; }

  // Appended bytes are sent on to the disk at each step of this many, as
  // they come, so that Commit's sync waits only for the last of them.
  static constexpr uint64_t kWriteBackStep = uint64_t{1} << 20;

 private:
  AtomicFile(FileSystem& fs, std::string target, std::string temp, std::unique_ptr<File> file)
      : fs_(fs), target_(std::move(target)), temp_name_(std::move(temp)), file_(std::move(file)) {}
  FileSystem& fs_;
  std::string target_;
  std::string temp_name_;
  std::unique_ptr<File> file_;
  uint64_t written_ = 0;
  uint64_t sent_ = 0;  // written_ when the last write-back was started
  bool write_back_ = true;
  bool committed_ = false;
};

// An open file that passes every call to the file it wraps: a base for a
// file that changes a few of them.
class ForwardingFile : public File {
 public:
  explicit ForwardingFile(std::unique_ptr<File> base) : base_(std::move(base)) {}
  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
    return base_->ReadAt(offset, out, got);
  }
  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
    return base_->WriteAt(offset, data);
  }
  Status Truncate(uint64_t size) override { return base_->Truncate(size); }
  Status Sync() override { return base_->Sync(); }
  Result<uint64_t> Size() override { return base_->Size(); }
  const uint8_t* MapRead(uint64_t size) override { return base_->MapRead(size); }
  void ExpectSize(uint64_t size) override { base_->ExpectSize(size); }
  void StartWriteBack(uint64_t offset, uint64_t size) override { base_->StartWriteBack(offset, size); }

 protected:
  File& base() { return *base_; }

 private:
  std::unique_ptr<File> base_;
};

// `file` read and written without a mapping (MapRead gives nothing): the
// records of a large table are read as they are needed, and the pages
// read through are not counted as the program's memory.
std::unique_ptr<File> WithoutMapping(std::unique_ptr<File> file);

// The real folder `dir` (the catalogue folder).
std::unique_ptr<FileSystem> NewPosixFileSystem(const std::string& dir);
// A new empty folder of its own in the temporary folder ($TMPDIR, else
// /tmp), for scratch files too large to hold in memory; the folder goes
// with the object, once the files in it are removed.
Result<std::unique_ptr<FileSystem>> NewScratchFileSystem();
// A folder held in memory, empty at the start.
std::unique_ptr<FileSystem> NewMemoryFileSystem();

}  // namespace facilities
