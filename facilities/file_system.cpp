/*
 * Supplies the parts of the file layer that need no particular host: name lookup ignoring case,
 * whole-file reads and writes, refusals for optional operations, and replacing a file through a
 * temporary one. An AtomicFile is created, appended to and committed in that order; if it goes
 * away uncommitted, its destructor removes the temporary. It keeps a reference to its FileSystem,
 * which must outlive it.
 */
#include "facilities/file_system.h"

#include <unistd.h>

#include <atomic>
#include <cctype>

namespace facilities {

namespace {

class UnmappedFile final : public ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  const uint8_t* MapRead(uint64_t) override { return nullptr; }
  void ExpectSize(uint64_t) override {}
};

}  // namespace

std::unique_ptr<File> WithoutMapping(std::unique_ptr<File> file) {
  return std::make_unique<UnmappedFile>(std::move(file));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values other than EOF, so a char that may be signed goes
  // through unsigned char first.
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::string FileSystem::Resolve(std::string_view name) {
  std::string wanted(name);
  if (Exists(wanted)) return wanted;
  std::string upper = UpperCase(name);
  if (Exists(upper)) return upper;
  // Reached only when neither the name as given nor its upper case exists: "Cd.dbf" can still find
  // "cd.dbf" here. The first match in the listing wins, and a listing that fails counts as no
  // match.
  auto names = List();
  if (names.ok()) {
    for (const std::string& candidate : names.value()) {
      if (UpperCase(candidate) == upper) return candidate;
    }
  }
  return upper;
}

Status FileSystem::MakeFolder(const std::string& name) {
  return Status::IoError(name + ": folders are not supported here");
}

Result<std::vector<std::string>> FileSystem::ListFolder(const std::string& folder) {
  return Status::IoError(folder + ": folders are not supported here");
}

Status FileSystem::SyncSubfolder(const std::string& folder) {
  return Status::IoError(folder + ": folders are not supported here");
}

Result<FileIdentity> FileSystem::Identify(const std::string& name) {
  return Status::IoError(name + ": file identities are not supported here");
}

Status FileSystem::Link(const std::string& from, const std::string& to) {
  return Status::IoError(from + " -> " + to + ": links are not supported here");
}

bool FileSystem::ExistsAnyCase(std::string_view name) {
  std::string wanted(name);
  // Resolve returns a name even when nothing matches, so its answer has to be tested again.
  return Exists(wanted) || Exists(Resolve(name));
}

Result<std::vector<uint8_t>> FileSystem::ReadAll(const std::string& name) {
  auto file = Open(name, OpenMode::kRead);
  if (!file.ok()) return file.status();
  auto size = file.value()->Size();
  if (!size.ok()) return size.status();
  std::vector<uint8_t> data(size.value());
  size_t got = 0;
  DISCOTEL_RETURN_IF_ERROR(file.value()->ReadAt(0, data, &got));
  // The file may have become shorter since Size was asked; the unread tail of zeros is cut off.
  data.resize(got);
  return data;
}

Status FileSystem::WriteAllAtomically(const std::string& name, std::span<const uint8_t> data) {
  auto out = AtomicFile::Create(*this, name);
  if (!out.ok()) return out.status();
  // An early return destroys the AtomicFile, which removes the temporary and leaves the target
  // untouched.
  DISCOTEL_RETURN_IF_ERROR(out.value()->Append(data));
  return out.value()->Commit();
}

std::string AtomicFile::TemporaryName(const std::string& target) {
  // Unique within the process and across processes sharing the folder.
  static std::atomic<unsigned> counter{0};
  return target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

Result<std::unique_ptr<AtomicFile>> AtomicFile::Create(FileSystem& fs, const std::string& target) {
  std::string temp = TemporaryName(target);
  auto file = fs.Open(temp, OpenMode::kCreate);
  if (!file.ok()) return file.status();
  return std::unique_ptr<AtomicFile>(new AtomicFile(fs, target, temp, std::move(file).value()));
}

bool AtomicFile::IsTemporaryName(std::string_view name) {
  // In "CD.CMP.tmp1234-0" at is 6 and dash is 14; what lies between ".tmp" and the dash, and after
  // it, must be digits and not empty. A second dash fails the loop.
  const size_t at = name.rfind(".tmp");
  if (at == std::string_view::npos || at == 0) return false;
  const size_t dash = name.find('-', at);
  if (dash == std::string_view::npos || dash == at + 4 || dash + 1 == name.size()) return false;
  for (size_t i = at + 4; i < name.size(); ++i) {
    if (i != dash && !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

AtomicFile::~AtomicFile() {
  if (!committed_) {
    // Closed before its name is removed. After a Commit that failed at the rename it is already
    // null, and this does nothing.
    file_.reset();
    // A temporary that stays (the folder refused the removal) changes no
    // file the program reads, and the next start clears it away.
    fs_.Remove(temp_name_).IgnoreError();
  }
}

Status AtomicFile::Append(std::span<const uint8_t> data) {
  DISCOTEL_RETURN_IF_ERROR(file_->WriteAt(written_, data));
  // Moves on only after a successful write, so a repeated Append starts at the same offset.
  written_ += data.size();
  // With appends of 400000 bytes, the third reaches 1200000, past the step of 1048576, and all
  // 1200000 are sent at once.
  if (write_back_ && written_ - sent_ >= kWriteBackStep) {
    file_->StartWriteBack(sent_, written_ - sent_);
    sent_ = written_;
  }
  return Status::Ok();
}

Status AtomicFile::Commit() {
  // The contents must be durable before the rename, or a crash could leave the target's name on
  // incomplete data.
  DISCOTEL_RETURN_IF_ERROR(file_->Sync());
  file_.reset();
  DISCOTEL_RETURN_IF_ERROR(fs_.Rename(temp_name_, target_));
  // Set before the folder is synced: the temporary name is gone by now, so the destructor has
  // nothing to remove even if SyncFolder fails.
  committed_ = true;
  return fs_.SyncFolder();
}

}  // namespace facilities
