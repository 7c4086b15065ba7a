#include "app/catalogue_files.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/catalogue.h"
#include "store/archive/archive.h"
#include "store/archive/codec.h"
#include "store/archive/table_check.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"

namespace app {

using facilities::Result;
using facilities::Status;

namespace {


// What to mend when a file of the catalogue folder cannot be written.
std::string WhatStopsWriting(const Status& why) {
  if (why.kind() == Status::Kind::kDiskFull) return "The disk is full: make room on it";
  return "The folder cannot be written (read-only, or not yours): make it writable";
}

store::archive::ArchiveResult Expand(facilities::FileSystem& files) {
  // An archive of some other file (a structure table, a text), or of a
  // table short of a catalogue field, is no catalogue, however well it
  // expands.
  return store::archive::Expand(files, store::kArchiveFile, store::kCatalogueFile, store::CatalogueFieldRule());
}

}  // namespace

bool ExpandAtStartUp(Host& host, Outcome& outcome) {
  facilities::FileSystem& files = host.files;
  if (!files.ExistsAnyCase(store::kArchiveFile)) return true;
  std::string archive = files.Resolve(store::kArchiveFile);
  store::archive::ArchiveResult expanded = Expand(files);
  if (!expanded.ok()) {
    outcome.exit_status = kExitDataKept;
    if (expanded.output_failed) {
      // The archive was read as far as the write allowed: nothing says it
      // is damaged, so the folder is what to mend.
      outcome.message = "DISCOTEL could not write " + std::string(store::kCatalogueFile) + " from " + archive + ": " +
                        expanded.status.message() + "\nNothing was changed: " + archive +
                        " is kept as it was. " + WhatStopsWriting(expanded.status) +
                        ", then start DISCOTEL again.";
    } else {
      outcome.message = "DISCOTEL could not expand " + archive + ": " + expanded.status.message() +
                        "\nNothing was changed: " + archive +
                        " is kept as it was. Restore it from a backup copy, or move it"
                        " away to start with the table " + std::string(store::kCatalogueFile) + ", if there is one.";
    }
    return false;
  }
  Status removed = files.Remove(archive);
  if (removed.ok()) removed = files.SyncFolder();
  if (!removed.ok()) {
    // Both files hold the catalogue; the next start expands the archive again.
    outcome.exit_status = kExitDataKept;
    outcome.message = "DISCOTEL could not erase " + archive + " after expanding it: " + removed.message() +
                      "\nThe catalogue is safe in both files. Make the folder writable"
                      " and start DISCOTEL again.";
    return false;
  }
  return true;
}

bool CheckBeforePacking(Host& host, Outcome& outcome) {
  // The archive of a table the store refuses would not expand again, and
  // erasing the table would leave nothing to mend.
  store::DbfTable table(host.files, host.table.raw().clock());
  table.SetFieldRule(store::CatalogueFieldRule());
  Status sound = table.Open(store::kCatalogue);
  if (sound.ok()) return true;
  std::string name = host.files.Resolve(store::kCatalogueFile);
  outcome.exit_status = kExitDataKept;
  outcome.message = "DISCOTEL did not pack " + name + " into " + store::kArchiveFile + ": " + sound.message() +
                    "\nNothing was changed: " + name +
                    " is kept as it was, and " + store::kArchiveFile + " was not written. Start DISCOTEL again once " + name +
                    " is restored.";
  return false;
}

bool PackTable(Host& host, Outcome& outcome) {
  Status packed = CompressTable(host.files, host.table.raw().clock());
  if (packed.ok()) return true;
  std::string name = host.files.Resolve(store::kCatalogueFile);
  outcome.exit_status = kExitDataKept;
  outcome.message = "DISCOTEL could not write " + std::string(store::kArchiveFile) + ": " + packed.message() + "\nYour catalogue is safe in " +
                    name +
                    ", which was kept. Make room on the disk or make the folder"
                    " writable, then start DISCOTEL again: it carries on from " +
                    name + ".";
  return false;
}

bool EraseTableAfterPacking(Host& host, Outcome& outcome) {
  std::string name = host.files.Resolve(store::kCatalogueFile);
  Status removed = host.files.Remove(name);
  if (removed.ok()) removed = host.files.SyncFolder();
  if (removed.ok()) return true;
  // CD.CMP is complete; the next start expands it over the stale table.
  outcome.exit_status = kExitDataKept;
  outcome.message = "DISCOTEL wrote " + std::string(store::kArchiveFile) + " but could not erase " + name + ": " +
                    removed.message() + "\nNothing is lost: the next start uses " + store::kArchiveFile + ".";
  return false;
}

Status ExpandArchive(facilities::FileSystem& files) { return Expand(files).status; }

Status CompressTable(facilities::FileSystem& files, facilities::Clock& clock) {
  {
    // A table left by a run that was killed inside an append holds bytes
    // past its counted records; the expansion at the next start accepts
    // only a table whose size matches its header.
    // Nor is a table packed that the next expansion would refuse.
    store::DbfTable table(files, clock);
    table.SetFieldRule(store::CatalogueFieldRule());
    DISCOTEL_RETURN_IF_ERROR(table.Open(store::kCatalogue));
    DISCOTEL_RETURN_IF_ERROR(table.Repair());
  }
  return store::archive::Compress(files, store::kCatalogueFile, store::kArchiveFile).status;
}

Status FindStructureTable(Host& host) { return StructureTableSearch(host.files, host.data_folders).status(); }

Status CheckStructureTable(Host& host) {
  StructureTableSearch search(host.files, host.data_folders);
  if (search.found() == nullptr) return search.status();
  // Made in memory: the same creation as CreateCatalogue's, with nothing written.
  auto scratch = facilities::NewMemoryFileSystem();
  store::DbfTable table(*scratch, host.table.raw().clock());
  table.SetFieldRule(store::CatalogueFieldRule());
  return table.CreateFrom(store::kCatalogue, *search.found(), store::kStructure);
}

namespace {

// A file read without a mapping: its records are read as they are needed,
// and the pages of a large table are not counted as the program's memory.
class UnmappedFile final : public facilities::File {
 public:
  explicit UnmappedFile(std::unique_ptr<facilities::File> file) : file_(std::move(file)) {}
  Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override { return file_->ReadAt(offset, out, got); }
  Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override { return file_->WriteAt(offset, data); }
  Status Truncate(uint64_t size) override { return file_->Truncate(size); }
  Status Sync() override { return file_->Sync(); }
  Result<uint64_t> Size() override { return file_->Size(); }

 private:
  std::unique_ptr<facilities::File> file_;
};

// A folder whose files are all opened without a mapping.
class UnmappedFiles final : public facilities::FileSystem {
 public:
  explicit UnmappedFiles(facilities::FileSystem& files) : files_(files) {}
  Result<std::unique_ptr<facilities::File>> Open(const std::string& name, facilities::OpenMode mode) override {
    auto file = files_.Open(name, mode);
    if (!file.ok()) return file.status();
    return std::unique_ptr<facilities::File>(std::make_unique<UnmappedFile>(std::move(file).value()));
  }
  bool Exists(const std::string& name) override { return files_.Exists(name); }
  Status Remove(const std::string& name) override { return files_.Remove(name); }
  Status Rename(const std::string& from, const std::string& to) override { return files_.Rename(from, to); }
  Result<std::vector<std::string>> List() override { return files_.List(); }
  Status SyncFolder() override { return files_.SyncFolder(); }

 private:
  facilities::FileSystem& files_;
};

constexpr size_t kBlock = size_t{1} << 20;

// Expands the archive that `read` gives into `take`: on a thread of its
// own, where one can be had, handing over blocks of a megabyte (at most a
// few waiting), while this one takes them, so that reading the records
// takes little more time than the expansion alone. A failure of `take`
// stops the expansion.
Status ExpandInto(const store::archive::ReadFn& read, const std::function<Status(std::span<const uint8_t>)>& take) {
  constexpr size_t kWaiting = 4;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> full;
  bool expanded = false, stop = false;
  Status expansion;
  std::vector<uint8_t> block;
  auto hand_over = [&] {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return stop || full.size() < kWaiting; });
    if (stop) return false;
    full.push_back(std::move(block));
    block = {};
    block.reserve(kBlock + store::archive::kPieceSize);
    changed.notify_all();
    return true;
  };
  auto expand = [&] {
    block.reserve(kBlock + store::archive::kPieceSize);
    Status s = store::archive::Explode(read, [&](std::span<const uint8_t> bytes) {
      block.insert(block.end(), bytes.begin(), bytes.end());
      return block.size() < kBlock || hand_over();
    });
    if (s.ok() && !block.empty()) hand_over();
    std::lock_guard<std::mutex> hold(mutex);
    expansion = s;
    expanded = true;
    changed.notify_all();
  };
  std::optional<std::thread> expander;
  try {
    expander.emplace(expand);
  } catch (const std::system_error&) {
    expand();
  }
  Status taken;
  for (;;) {
    std::vector<uint8_t> next;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return expanded || !full.empty(); });
      if (full.empty()) break;
      next = std::move(full.front());
      full.pop_front();
      changed.notify_all();
    }
    taken = take(next);
    if (!taken.ok()) break;
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    stop = true;
    changed.notify_all();
  }
  if (expander) expander->join();
  if (!taken.ok()) return taken;
  return expansion;
}

Failure NotExpanded(const std::string& archive, const Status& why) {
  return Failure{"could not expand " + archive + ": " + why.message() + "\nNothing was changed: " + archive +
                 " is kept as it was."};
}

Failure NoCatalogue(const std::string& folder) {
  return Failure{"there is no catalogue in " + folder + " (neither " + store::kArchiveFile + " nor " +
                 store::kCatalogueFile + ")"};
}

// The archive's table into `stream`, checked as the start-up expansion
// checks it (store::archive::Expand): the stream's own complaint counts
// only for a table that passes that check.
std::optional<Failure> ReadArchive(facilities::FileSystem& disk, store::TableStream& stream) {
  const std::string archive = disk.Resolve(store::kArchiveFile);
  auto input = disk.Open(archive, facilities::OpenMode::kRead);
  if (!input.ok()) return NotExpanded(archive, input.status());
  uint64_t offset = 0;
  Status read_failed;
  auto read = [&](std::span<uint8_t> buffer) -> size_t {
    if (!read_failed.ok()) return 0;
    size_t got = 0;
    read_failed = (*input)->ReadAt(offset, buffer, &got);
    if (!read_failed.ok()) return 0;
    offset += got;
    return got;
  };
  std::vector<uint8_t> head;
  uint64_t size = 0;
  uint8_t last_byte = 0;
  Status fed;
  Status expanded = ExpandInto(read, [&](std::span<const uint8_t> bytes) {
    const size_t wanted = static_cast<size_t>(store::archive::kTableHeadNeeded);
    if (head.size() < wanted) {
      const size_t n = std::min(wanted - head.size(), bytes.size());
      head.insert(head.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    size += bytes.size();
    if (!bytes.empty()) last_byte = bytes.back();
    if (fed.ok()) fed = stream.Feed(bytes);
    return Status::Ok();
  });
  Status s = read_failed;
  if (s.ok() && !expanded.ok()) {
    s = expanded.kind() == Status::Kind::kCorrupt ? Status::Corrupt(archive + ": " + expanded.message()) : expanded;
  }
  if (s.ok()) s = store::archive::CheckTableImage(head, size, last_byte, store::CatalogueFieldRule());
  if (!s.ok()) return NotExpanded(archive, s);
  if (fed.ok()) fed = stream.Finish();
  if (!fed.ok()) return Failure{"the catalogue cannot be read: " + fed.message()};
  return std::nullopt;
}

}  // namespace

std::optional<Failure> ReadCatalogue(const std::string& folder, store::TableStream& stream) {
  auto disk = facilities::NewPosixFileSystem(folder);
  if (disk->ExistsAnyCase(store::kArchiveFile)) return ReadArchive(*disk, stream);
  if (!disk->ExistsAnyCase(store::kCatalogueFile)) return NoCatalogue(folder);
  // A table the store would refuse is refused with its reason.
  UnmappedFiles files(*disk);
  auto clock = facilities::NewSystemClock();
  {
    store::DbfTable table(files, *clock);
    table.SetFieldRule(store::CatalogueFieldRule());
    Status opened = table.Open(store::kCatalogue);
    if (!opened.ok()) return Failure{"the catalogue cannot be read: " + opened.message()};
  }
  const std::string name = disk->Resolve(store::kCatalogueFile);
  auto file = disk->Open(name, facilities::OpenMode::kRead);
  if (!file.ok()) return Failure{"could not read " + name + ": " + file.status().message()};
  std::vector<uint8_t> block(kBlock);
  Status s;
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    Status read = (*file)->ReadAt(offset, block, &got);
    if (!read.ok()) return Failure{"could not read " + name + ": " + read.message()};
    if (got == 0) break;
    offset += got;
    s = stream.Feed(std::span(block).first(got));
    if (!s.ok()) break;
  }
  if (s.ok()) s = stream.Finish();
  if (!s.ok()) return Failure{"the catalogue cannot be read: " + s.message()};
  return std::nullopt;
}

CatalogueReader::CatalogueReader(const std::string& folder)
    : folder_(folder), disk_(facilities::NewPosixFileSystem(folder)), clock_(facilities::NewSystemClock()) {}

CatalogueReader::~CatalogueReader() = default;

std::optional<Failure> CatalogueReader::Open() {
  if (disk_->ExistsAnyCase(store::kArchiveFile)) {
    auto scratch = facilities::NewScratchFileSystem();
    if (!scratch.ok()) return Failure{"could not make a scratch folder: " + scratch.status().message()};
    scratch_files_ = std::move(scratch).value();
    const std::string archive = disk_->Resolve(store::kArchiveFile);
    Status s = store::archive::Expand(*disk_, archive, *scratch_files_, store::kCatalogueFile,
                                      store::CatalogueFieldRule())
                   .status;
    if (!s.ok()) return NotExpanded(archive, s);
    files_ = std::make_unique<UnmappedFiles>(*scratch_files_);
  } else if (disk_->ExistsAnyCase(store::kCatalogueFile)) {
    files_ = std::make_unique<UnmappedFiles>(*disk_);
  } else {
    return NoCatalogue(folder_);
  }
  table_ = std::make_unique<store::DbfTable>(*files_, *clock_);
  // What the next start would refuse is refused here.
  table_->SetFieldRule(store::CatalogueFieldRule());
  Status opened = table_->Open(store::kCatalogue);
  // The open table keeps its file; its name goes at once.
  if (scratch_files_) scratch_files_->Remove(store::kCatalogueFile).IgnoreError();
  if (!opened.ok()) return Failure{"the catalogue cannot be read: " + opened.message()};
  return std::nullopt;
}

// The files of the new catalogue, in the catalogue folder under temporary
// names of their own ("CD.DBF.tmp<pid>-<n>"), seen by the table store and
// the archive under their own names. Each is put in place by a rename over
// the folder's file of that name; whatever is left goes with this object.
class CatalogueCopy::StagedFiles final : public facilities::FileSystem {
 public:
  explicit StagedFiles(facilities::FileSystem& disk) : disk_(disk) {}
  ~StagedFiles() override {
    for (const auto& [name, real] : real_) disk_.Remove(real).IgnoreError();
  }

  Result<std::unique_ptr<facilities::File>> Open(const std::string& name, facilities::OpenMode mode) override {
    std::string real;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      auto it = real_.find(name);
      if (it == real_.end()) {
        if (mode != facilities::OpenMode::kCreate) return Status::NotFound(name + ": no such file");
        it = real_.emplace(name, RealName(name)).first;
      }
      real = it->second;
    }
    auto file = disk_.Open(real, mode);
    if (!file.ok()) return file.status();
    return std::unique_ptr<facilities::File>(std::make_unique<UnmappedFile>(std::move(file).value()));
  }
  bool Exists(const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = real_.find(name);
    return it != real_.end() && disk_.Exists(it->second);
  }
  Status Remove(const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = real_.find(name);
    if (it == real_.end()) return Status::NotFound(name + ": no such file");
    DISCOTEL_RETURN_IF_ERROR(disk_.Remove(it->second));
    real_.erase(it);
    return Status::Ok();
  }
  Status Rename(const std::string& from, const std::string& to) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = real_.find(from);
    if (it == real_.end()) return Status::NotFound(from + ": no such file");
    auto target = real_.find(to);
    const std::string real_to = target == real_.end() ? RealName(to) : target->second;
    DISCOTEL_RETURN_IF_ERROR(disk_.Rename(it->second, real_to));
    real_.erase(it);
    real_[to] = real_to;
    return Status::Ok();
  }
  Result<std::vector<std::string>> List() override {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, real] : real_) {
      if (disk_.Exists(real)) names.push_back(name);
    }
    return names;
  }
  Status SyncFolder() override { return disk_.SyncFolder(); }

  // The file `name`, made durable, put in place of the folder's `target`.
  Status Publish(const std::string& name, const std::string& target) {
    auto file = Open(name, facilities::OpenMode::kReadWrite);
    if (!file.ok()) return file.status();
    DISCOTEL_RETURN_IF_ERROR((*file)->Sync());
    file->reset();
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = real_.find(name);
    DISCOTEL_RETURN_IF_ERROR(disk_.Rename(it->second, target));
    real_.erase(it);
    return disk_.SyncFolder();
  }

 private:
  static std::string RealName(const std::string& name) { return facilities::AtomicFile::TemporaryName(name); }

  facilities::FileSystem& disk_;
  std::mutex mutex_;
  std::map<std::string, std::string> real_;  // a file's name -> its name in the folder
};

CatalogueCopy::CatalogueCopy(const std::string& folder)
    : folder_(folder),
      disk_(facilities::NewPosixFileSystem(folder)),
      staged_(std::make_unique<StagedFiles>(*disk_)),
      clock_(facilities::NewSystemClock()),
      table_(std::make_unique<store::DbfTable>(*staged_, *clock_)) {
  // What the next start would refuse is refused here, before anything is
  // imported.
  table_->SetFieldRule(store::CatalogueFieldRule());
}

CatalogueCopy::~CatalogueCopy() {
  // The table's files are closed before the staged files go.
  table_.reset();
}

std::optional<Failure> CatalogueCopy::Load(bool may_create) {
  if (disk_->ExistsAnyCase(store::kArchiveFile)) {
    const std::string archive = disk_->Resolve(store::kArchiveFile);
    Status s = store::archive::Expand(*disk_, archive, *staged_, store::kCatalogueFile, store::CatalogueFieldRule())
                   .status;
    if (!s.ok()) return NotExpanded(archive, s);
  } else if (disk_->ExistsAnyCase(store::kCatalogueFile)) {
    const std::string name = disk_->Resolve(store::kCatalogueFile);
    auto from = disk_->Open(name, facilities::OpenMode::kRead);
    if (!from.ok()) return Failure{"could not read " + name + ": " + from.status().message()};
    auto to = facilities::AtomicFile::Create(*staged_, store::kCatalogueFile);
    Status s = to.status();
    std::vector<uint8_t> block(kBlock);
    for (uint64_t offset = 0; s.ok();) {
      size_t got = 0;
      s = (*from)->ReadAt(offset, block, &got);
      if (!s.ok() || got == 0) break;
      offset += got;
      s = (*to)->Append(std::span(block).first(got));
    }
    if (s.ok()) s = (*to)->Commit();
    if (!s.ok()) return Failure{"could not copy " + name + ": " + s.message()};
  } else if (!may_create) {
    return NoCatalogue(folder_);
  } else if (auto failed = Create()) {
    return failed;
  }
  Status opened = table_->Open(store::kCatalogue);
  if (!opened.ok()) return Failure{"the catalogue cannot be read: " + opened.message()};
  return std::nullopt;
}

std::optional<Failure> CatalogueCopy::Save(std::string& warning) {
  table_->CloseAll();
  Status s = table_->Open(store::kCatalogue);
  if (s.ok()) s = table_->Repair();
  if (s.ok()) {
    // From here CD.DBF is only read: CD.CMP is packed on a thread of its
    // own while the index files are built on this one.
    Status packed;
    auto pack = [&] { packed = CompressTable(*staged_, *clock_); };
    std::optional<std::thread> packer;
    try {
      packer.emplace(pack);
    } catch (const std::system_error&) {
      pack();
    }
    s = table_->BuildIndexes(store::CatalogueIndexes());
    if (packer) packer->join();
    if (s.ok()) s = packed;
  }
  table_->CloseAll();
  if (!s.ok()) return Failure{"could not pack the new catalogue: " + s.message()};

  const std::string artist_index = disk_->Resolve(store::kArtistIndexFile);
  if (disk_->Exists(artist_index)) s = disk_->Remove(artist_index);
  if (s.ok()) s = disk_->SyncFolder();
  if (s.ok()) s = staged_->Publish(store::kArchiveFile, disk_->Resolve(store::kArchiveFile));
  if (!s.ok()) {
    return Failure{"could not write " + disk_->Resolve(store::kArchiveFile) + ": " + s.message() +
                   "\nNothing was imported: the catalogue is as it was."};
  }
  if (disk_->ExistsAnyCase(store::kCatalogueFile)) {
    // Older than the new CD.CMP, which the next start expands over it.
    s = disk_->Remove(disk_->Resolve(store::kCatalogueFile));
    if (s.ok()) s = disk_->SyncFolder();
    if (!s.ok()) warning += "could not erase the old " + disk_->Resolve(store::kCatalogueFile) + ": " + s.message() + "\n";
  }
  // CD_ART last: until it is there, the next start builds all eight.
  std::vector<store::IndexSpec> indexes(store::CatalogueIndexes().begin(), store::CatalogueIndexes().end());
  std::stable_partition(indexes.begin(), indexes.end(),
                        [](const store::IndexSpec& index) { return index.name != store::kArtistIndex; });
  for (const store::IndexSpec& index : indexes) {
    s = staged_->Publish(index.name + ".NTX", disk_->Resolve(index.name + ".NTX"));
    if (!s.ok()) {
      warning += "the index files could not be written (" + s.message() +
                 "); DISCOTEL builds them at its next start\n";
      break;
    }
  }
  return std::nullopt;
}

std::optional<Failure> CatalogueCopy::Create() {
  StructureTableSearch search(*disk_, HostDataFolders());
  if (search.found() == nullptr) {
    return Failure{"there is no catalogue in " + folder_ + ", and a new one cannot be made: " +
                   search.status().message()};
  }
  Status made = table_->CreateFrom(store::kCatalogue, *search.found(), store::kStructure);
  if (!made.ok()) return Failure{"could not make a new catalogue: " + made.message()};
  return std::nullopt;
}

}  // namespace app
