#include "app/catalogue_files.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/catalogue.h"
#include "app/folder_lock.h"
#include "facilities/processors.h"
#include "store/archive/archive.h"
#include "store/archive/codec.h"
#include "store/archive/table_check.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "store/history/checksum.h"
#include "store/history/manifest.h"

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
  return store::archive::Expand(files, store::kArchiveFile, store::kCatalogueFile,
                                store::CatalogueFieldRule());
}

void AddNote(Outcome& outcome, const std::string& note) {
  // The start-up and the shut-down may find the same thing (a history
  // folder that is a file, DISCOTEL_KEEP refused): said once.
  if (note.empty() || outcome.message.find(note) != std::string::npos) return;
  if (!outcome.message.empty()) outcome.message += "\n";
  outcome.message += note;
}

// The catalogue folder as the shut-down's compression writes through it:
// the checksum of the new archive is counted as its bytes are written, so
// that the manifest's entry costs no second read of 30 MB, and the bytes
// are compared with the archive they replace as they come, so that telling
// an unchanged catalogue costs no reading of the new file and stops at the
// first difference. Only a file written from its start straight on is
// counted and compared; any other write (or a truncation) leaves neither,
// and the file is read back instead.
class ChecksummingFiles final : public facilities::FileSystem {
 public:
  // `replaced`: the archive the new one replaces (none when empty or not
  // there).
  ChecksummingFiles(facilities::FileSystem& base, std::string prefix, std::string replaced)
      : base_(base), prefix_(std::move(prefix)), replaced_(std::move(replaced)) {}

  // The checksum of the last file made under the prefix, and whether it
  // holds the same bytes as the archive it replaces (when that archive
  // could be read), when it was written straight through.
  std::optional<store::history::WrittenArchive> written() const {
    if (!state_ || state_->broken) return std::nullopt;
    store::history::WrittenArchive out{state_->crc, std::nullopt};
    if (state_->compared)
      out.same_as_previous = state_->replaced != nullptr && state_->size == state_->replaced_size;
    return out;
  }

  Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                 facilities::OpenMode mode) override {
    auto file = base_.Open(name, mode);
    if (!file.ok() || mode != facilities::OpenMode::kCreate || name.rfind(prefix_, 0) != 0) return file;
    state_ = std::make_shared<State>();
    if (!replaced_.empty() && base_.Exists(replaced_)) {
      auto replaced = base_.Open(replaced_, facilities::OpenMode::kRead);
      auto size = replaced.ok() ? (*replaced)->Size() : Result<uint64_t>(replaced.status());
      if (size.ok()) {
        state_->replaced = std::move(replaced).value();
        state_->replaced_size = size.value();
        state_->compared = true;
      }
    }
    return std::unique_ptr<facilities::File>(std::make_unique<Counted>(std::move(file).value(), state_));
  }
  bool Exists(const std::string& name) override { return base_.Exists(name); }
  Status Remove(const std::string& name) override { return base_.Remove(name); }
  Status Rename(const std::string& from, const std::string& to) override { return base_.Rename(from, to); }
  Result<std::vector<std::string>> List() override { return base_.List(); }
  Status SyncFolder() override { return base_.SyncFolder(); }
  Status MakeFolder(const std::string& name) override { return base_.MakeFolder(name); }
  Result<std::vector<std::string>> ListFolder(const std::string& folder) override {
    return base_.ListFolder(folder);
  }
  Status SyncSubfolder(const std::string& folder) override { return base_.SyncSubfolder(folder); }
  Result<facilities::FileIdentity> Identify(const std::string& name) override { return base_.Identify(name); }
  Status Link(const std::string& from, const std::string& to) override { return base_.Link(from, to); }

 private:
  struct State {
    uint32_t crc = 0;
    uint64_t size = 0;
    bool broken = false;
    // The replaced archive, while every byte so far matched it; closed at
    // the first difference (or a failed read), which settles the answer.
    std::unique_ptr<facilities::File> replaced;
    uint64_t replaced_size = 0;
    bool compared = false;  // the replaced archive was there to compare with
    std::vector<uint8_t> buffer;

    // Whether `data`, written at `size`, matches the replaced archive there.
    bool Matches(std::span<const uint8_t> data) {
      if (size + data.size() > replaced_size) return false;
      buffer.resize(data.size());
      size_t got = 0;
      return replaced->ReadAt(size, buffer, &got).ok() && got == data.size() &&
             std::memcmp(buffer.data(), data.data(), data.size()) == 0;
    }
  };
  class Counted final : public facilities::File {
   public:
    Counted(std::unique_ptr<facilities::File> file, std::shared_ptr<State> state)
        : file_(std::move(file)), state_(std::move(state)) {}
    Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
      return file_->ReadAt(offset, out, got);
    }
    Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      Status written = file_->WriteAt(offset, data);
      if (!written.ok() || offset != state_->size) {
        state_->broken = true;
      } else {
        if (state_->replaced != nullptr && !state_->Matches(data)) state_->replaced.reset();
        state_->crc = store::history::Crc32c(data, state_->crc);
        state_->size += data.size();
      }
      return written;
    }
    Status Truncate(uint64_t size) override {
      if (size != state_->size) state_->broken = true;
      return file_->Truncate(size);
    }
    Status Sync() override { return file_->Sync(); }
    Result<uint64_t> Size() override { return file_->Size(); }
    const uint8_t* MapRead(uint64_t size) override { return file_->MapRead(size); }
    void ExpectSize(uint64_t size) override { file_->ExpectSize(size); }
    void StartWriteBack(uint64_t offset, uint64_t size) override { file_->StartWriteBack(offset, size); }

   private:
    std::unique_ptr<facilities::File> file_;
    std::shared_ptr<State> state_;
  };

  facilities::FileSystem& base_;
  std::string prefix_;
  std::string replaced_;
  std::shared_ptr<State> state_;
};

}  // namespace

store::history::KeepSetting HistoryKeep() { return store::history::ParseKeep(std::getenv("DISCOTEL_KEEP")); }

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string DamagedArchiveMessage(facilities::FileSystem& files, const std::string& why) {
  return store::history::DamagedArchive(files, why).message();
}

bool ExpandAtStartUp(Host& host, Outcome& outcome) {
  facilities::FileSystem& files = host.files;
  AddNote(outcome, store::history::RecoverArchive(files));
  if (!files.ExistsAnyCase(store::kArchiveFile)) return true;
  std::string archive = files.Resolve(store::kArchiveFile);
  auto checked = store::history::CheckCurrentArchive(files);
  if (!checked.ok()) {
    outcome.exit_status = kExitDataKept;
    outcome.message = "DISCOTEL will not expand " + archive + ": " + checked.status().message() +
                      "\nNothing was changed: " + archive + " is kept as it was.";
    return false;
  }
  store::archive::ArchiveResult expanded = Expand(files);
  if (!expanded.ok()) {
    outcome.exit_status = kExitDataKept;
    if (expanded.output_failed) {
      // The archive was read as far as the write allowed: nothing says it
      // is damaged, so the folder is what to mend.
      outcome.message = "DISCOTEL could not write " + std::string(store::kCatalogueFile) + " from " +
                        archive + ": " + expanded.status.message() + "\nNothing was changed: " + archive +
                        " is kept as it was. " + WhatStopsWriting(expanded.status) +
                        ", then start DISCOTEL again.";
    } else {
      outcome.message = "DISCOTEL could not expand " + archive + ": " + expanded.status.message() +
                        "\nNothing was changed: " + archive +
                        " is kept as it was. Restore it from a backup copy, or move it"
                        " away to start with the table " +
                        std::string(store::kCatalogueFile) + ", if there is one.\n" +
                        DamagedArchiveMessage(files, "it does not expand into a catalogue");
    }
    return false;
  }
  const store::history::KeepSetting keep = HistoryKeep();
  AddNote(outcome, keep.warning);
  auto set_aside = store::history::SetAsideAtStartUp(files, NowSeconds(), keep.count);
  Status removed = set_aside.ok() ? Status::Ok() : set_aside.status();
  if (set_aside.ok()) {
    for (const std::string& note : *set_aside) AddNote(outcome, note);
  }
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
  outcome.message = "DISCOTEL did not pack " + name + " into " + store::kArchiveFile + ": " +
                    sound.message() + "\nNothing was changed: " + name + " is kept as it was, and " +
                    store::kArchiveFile + " was not written. Start DISCOTEL again once " + name +
                    " is restored.";
  return false;
}

bool PackTable(Host& host, Outcome& outcome) {
  auto report = PackIntoArchive(host.files, host.table.raw().clock());
  if (report.ok()) {
    for (const std::string& note : report->notes) AddNote(outcome, note);
    return true;
  }
  Status packed = report.status();
  std::string name = host.files.Resolve(store::kCatalogueFile);
  outcome.exit_status = kExitDataKept;
  outcome.message = "DISCOTEL could not write " + std::string(store::kArchiveFile) + ": " + packed.message() +
                    "\nYour catalogue is safe in " + name +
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
  outcome.message = "DISCOTEL wrote " + std::string(store::kArchiveFile) + " but could not erase " + name +
                    ": " + removed.message() + "\nNothing is lost: the next start uses " +
                    store::kArchiveFile + ".";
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

Result<store::history::InstallReport> PackIntoArchive(facilities::FileSystem& files,
                                                      facilities::Clock& clock) {
  {
    store::DbfTable table(files, clock);
    table.SetFieldRule(store::CatalogueFieldRule());
    DISCOTEL_RETURN_IF_ERROR(table.Open(store::kCatalogue));
    DISCOTEL_RETURN_IF_ERROR(table.Repair());
  }
  // A leftover of a cut-short save, if any: written again below.
  files.Remove(kStagedArchive).IgnoreError();
  // The archive being replaced, as InstallArchive takes it: the one this
  // run started from, else CD.CMP.
  store::history::InstallOptions options;
  const std::string opened = store::history::HistoryPath(store::history::kOpenedArchive);
  if (files.Exists(opened)) options.previous = opened;
  ChecksummingFiles counted(files, kStagedArchive,
                            options.previous.empty() ? std::string(store::kArchiveFile) : options.previous);
  DISCOTEL_RETURN_IF_ERROR(store::archive::Compress(counted, store::kCatalogueFile, kStagedArchive).status);
  const store::history::KeepSetting keep = HistoryKeep();
  options.now = NowSeconds();
  options.keep = keep.count;
  options.written = counted.written();
  auto report = store::history::InstallArchive(files, kStagedArchive, options);
  if (!report.ok()) {
    files.Remove(kStagedArchive).IgnoreError();
    return report.status();
  }
  if (!keep.warning.empty()) report->notes.insert(report->notes.begin(), keep.warning);
  return report;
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

// A folder whose files are all opened without a mapping.
class UnmappedFiles final : public facilities::FileSystem {
 public:
  explicit UnmappedFiles(facilities::FileSystem& files) : files_(files) {}
  Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                 facilities::OpenMode mode) override {
    auto file = files_.Open(name, mode);
    if (!file.ok()) return file.status();
    return std::unique_ptr<facilities::File>(facilities::WithoutMapping(std::move(file).value()));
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

Failure NotExpanded(facilities::FileSystem& disk, const std::string& archive, const Status& why) {
  const bool damaged = why.kind() == Status::Kind::kCorrupt;
  return Failure{
      "could not expand " + archive + ": " + why.message() + "\nNothing was changed: " + archive +
      " is kept as it was." +
      (damaged ? "\n" + DamagedArchiveMessage(disk, "it does not expand into a catalogue") : std::string())};
}

// What every reader of the folder's catalogue does first: a CD.CMP that a
// save cut short left in the history brought back, and CD.CMP checked
// against the history's manifest.
std::optional<Failure> CheckArchive(facilities::FileSystem& disk, std::vector<std::string>& notes) {
  if (std::string note = store::history::RecoverArchive(disk); !note.empty()) notes.push_back(note);
  if (!disk.ExistsAnyCase(store::kArchiveFile)) return std::nullopt;
  auto checked = store::history::CheckCurrentArchive(disk);
  if (!checked.ok()) {
    return Failure{checked.status().message() +
                   "\nNothing was changed: " + disk.Resolve(store::kArchiveFile) + " is kept as it was."};
  }
  for (const std::string& note : checked->notes) notes.push_back(note);
  return std::nullopt;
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
  if (!input.ok()) return NotExpanded(disk, archive, input.status());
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
    s = expanded.kind() == Status::Kind::kCorrupt ? Status::Corrupt(archive + ": " + expanded.message())
                                                  : expanded;
  }
  if (s.ok()) s = store::archive::CheckTableImage(head, size, last_byte, store::CatalogueFieldRule());
  if (!s.ok()) return NotExpanded(disk, archive, s);
  if (fed.ok()) fed = stream.Finish();
  if (!fed.ok()) return Failure{"the catalogue cannot be read: " + fed.message()};
  return std::nullopt;
}

}  // namespace

Status ExpandInto(const store::archive::ReadFn& read,
                  const std::function<Status(std::span<const uint8_t>)>& take) {
  constexpr size_t kWaiting = 4;
  std::mutex mutex;
  std::condition_variable changed;
  // A block the decoder filled in place, and the part of it that is new
  // (what is before it is history the decoder kept).
  struct Block {
    std::vector<uint8_t> bytes;
    size_t from = 0, to = 0;
  };
  std::deque<Block> full;
  std::vector<std::vector<uint8_t>> spare;
  bool expanded = false, stop = false;
  Status expansion;
  const store::archive::BlockFn hand_over = [&](std::vector<uint8_t>& block, size_t from, size_t to) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return stop || full.size() < kWaiting; });
    if (stop) return false;
    full.push_back({std::move(block), from, to});
    // A block taken is used again: a new one would be fresh pages the
    // system has to find and clear.
    block = {};
    if (!spare.empty()) {
      block = std::move(spare.back());
      spare.pop_back();
    }
    changed.notify_all();
    return true;
  };
  auto expand = [&] {
    Status s = store::archive::ExplodeInBlocks(read, hand_over, kBlock);
    std::lock_guard<std::mutex> hold(mutex);
    expansion = s;
    expanded = true;
    changed.notify_all();
  };
  std::optional<std::thread> expander;
  try {
    expander.emplace(expand);
  } catch (const std::system_error&) {
    // No thread to be had: the expansion feeds `take` itself (handing
    // blocks over to itself, it would wait for ever once a few were full).
    Status taken;
    Status s = store::archive::Explode(read, [&](std::span<const uint8_t> bytes) {
      taken = take(bytes);
      return taken.ok();
    });
    return taken.ok() ? s : taken;
  }
  Status taken;
  for (;;) {
    Block next;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return expanded || !full.empty(); });
      if (full.empty()) break;
      next = std::move(full.front());
      full.pop_front();
      changed.notify_all();
    }
    taken = take(std::span<const uint8_t>(next.bytes).subspan(next.from, next.to - next.from));
    if (!taken.ok()) break;
    std::lock_guard<std::mutex> hold(mutex);
    spare.push_back(std::move(next.bytes));
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    stop = true;
    changed.notify_all();
  }
  if (expander) expander->join();
  if (!taken.ok()) return taken;
  // A stop asked for by a failed take is no failure of the expansion.
  return expansion;
}

std::optional<Failure> ReadCatalogue(const std::string& folder, store::TableStream& stream) {
  auto disk = facilities::NewPosixFileSystem(folder);
  std::vector<std::string> notes;  // said only when a save says them
  if (auto failed = CheckArchive(*disk, notes)) return failed;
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

std::optional<Failure> CatalogueReader::Open(bool empty_when_none) {
  std::vector<std::string> notes;  // said only when a save says them
  if (auto failed = CheckArchive(*disk_, notes)) return failed;
  if (disk_->ExistsAnyCase(store::kArchiveFile)) {
    auto scratch = facilities::NewScratchFileSystem();
    if (!scratch.ok()) return Failure{"could not make a scratch folder: " + scratch.status().message()};
    scratch_files_ = std::move(scratch).value();
    const std::string archive = disk_->Resolve(store::kArchiveFile);
    Status s = store::archive::Expand(*disk_, archive, *scratch_files_, store::kCatalogueFile,
                                      store::CatalogueFieldRule())
                   .status;
    if (!s.ok()) return NotExpanded(*disk_, archive, s);
    files_ = std::make_unique<UnmappedFiles>(*scratch_files_);
  } else if (disk_->ExistsAnyCase(store::kCatalogueFile)) {
    files_ = std::make_unique<UnmappedFiles>(*disk_);
  } else if (!empty_when_none) {
    return NoCatalogue(folder_);
  } else {
    StructureTableSearch search(*disk_, HostDataFolders());
    if (search.found() == nullptr) {
      return Failure{"there is no catalogue in " + folder_ +
                     ", and an empty one cannot be made: " + search.status().message()};
    }
    scratch_files_ = facilities::NewMemoryFileSystem();
    store::DbfTable made(*scratch_files_, *clock_);
    made.SetFieldRule(store::CatalogueFieldRule());
    Status s = made.CreateFrom(store::kCatalogue, *search.found(), store::kStructure);
    if (!s.ok()) return Failure{"could not make an empty catalogue: " + s.message()};
    made.CloseAll();
    files_ = std::make_unique<UnmappedFiles>(*scratch_files_);
  }
  table_ = std::make_unique<store::DbfTable>(*files_, *clock_);
  // What the next start would refuse is refused here.
  table_->SetFieldRule(store::CatalogueFieldRule());
  Status opened = table_->Open(store::kCatalogue);
  // The open table keeps its file; its name goes at once.
  if (scratch_files_ && disk_->ExistsAnyCase(store::kArchiveFile)) {
    scratch_files_->Remove(store::kCatalogueFile).IgnoreError();
  }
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

  Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                 facilities::OpenMode mode) override {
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
    return std::unique_ptr<facilities::File>(facilities::WithoutMapping(std::move(file).value()));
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

// The new CD.CMP packed from the staged CD.DBF on a thread of its own (or,
// where no thread can be had, when it is asked for): a table still being
// written as its rows come (see PackWhileWriting), or a complete one.
class CatalogueCopy::Packer {
 public:
  Packer(facilities::FileSystem& disk, facilities::FileSystem& staged, bool growing)
      : disk_(disk), staged_(staged), growing_(growing), complete_(!growing) {
    try {
      thread_.emplace([this] { Pack(); });
    } catch (const std::system_error&) {
      // Packed in Finish.
    }
  }
  ~Packer() {
    GiveUp();
    if (thread_) thread_->join();
  }

  bool on_thread() const { return thread_.has_value(); }
  // The table's records up to `end` are final.
  void Grew(uint64_t end) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      final_ = std::max(final_, end);
    }
    changed_.notify_all();
  }
  // The table is complete, to its end.
  void Complete() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      complete_ = true;
    }
    changed_.notify_all();
  }
  // No archive is wanted: a table still being written is read no further.
  void GiveUp() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      given_up_ = true;
    }
    changed_.notify_all();
  }
  // What was packed and counted, once it is done.
  store::archive::ArchiveResult Finish(std::optional<store::history::WrittenArchive>& written) {
    if (thread_) {
      thread_->join();
      thread_.reset();
    } else {
      Pack();
    }
    written = written_;
    return packed_;
  }

 private:
  void Pack() {
    ChecksummingFiles counted(disk_, kStagedArchive, store::kArchiveFile);
    packed_ = growing_
                  ? store::archive::CompressGrowing(staged_, store::kCatalogueFile, counted, kStagedArchive,
                                                    [this](uint64_t offset) { return FinalEnd(offset); })
                  : store::archive::Compress(staged_, store::kCatalogueFile, counted, kStagedArchive);
    written_ = counted.written();
  }

  std::optional<uint64_t> FinalEnd(uint64_t offset) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return given_up_ || complete_ || final_ > offset; });
    if (given_up_) return std::nullopt;
    return complete_ ? store::archive::kComplete : final_;
  }

  facilities::FileSystem& disk_;
  facilities::FileSystem& staged_;
  const bool growing_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t final_ = 0;
  bool complete_;
  bool given_up_ = false;
  store::archive::ArchiveResult packed_;
  std::optional<store::history::WrittenArchive> written_;
  std::optional<std::thread> thread_;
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
  // The packer and the table's files are done with before the staged files go.
  packer_.reset();
  table_.reset();
}

void CatalogueCopy::PackWhileWriting() {
  if (packer_ != nullptr || facilities::UsableProcessors() < 2) return;
  // A leftover of a cut-short save, if any: written again here.
  disk_->Remove(kStagedArchive).IgnoreError();
  auto packer = std::make_unique<Packer>(*disk_, *staged_, true);
  // Without a thread of its own the table is packed by Save, once written.
  if (!packer->on_thread()) return;
  packer_ = std::move(packer);
  Grown();
}

void CatalogueCopy::Grown() {
  if (packer_ != nullptr && table_->is_open()) packer_->Grew(table_->RecordsEnd());
}

std::optional<Failure> CatalogueCopy::Load(bool may_create) {
  if (std::string note = store::history::RecoverArchive(*disk_); !note.empty()) notes_.push_back(note);
  if (disk_->ExistsAnyCase(store::kArchiveFile)) {
    const std::string archive = disk_->Resolve(store::kArchiveFile);
    auto checked = store::history::CheckCurrentArchive(*disk_);
    if (!checked.ok()) {
      return Failure{checked.status().message() + "\nNothing was changed: " + archive +
                     " is kept as it was."};
    }
    for (const std::string& note : checked->notes) notes_.push_back(note);
    Status s =
        store::archive::Expand(*disk_, archive, *staged_, store::kCatalogueFile, store::CatalogueFieldRule())
            .status;
    if (!s.ok()) return NotExpanded(*disk_, archive, s);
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

std::optional<Failure> CatalogueCopy::Replace(std::vector<uint8_t> table) {
  table_->CloseAll();
  Status s = staged_->WriteAllAtomically(store::kCatalogueFile, table);
  if (s.ok()) s = table_->Open(store::kCatalogue);
  if (!s.ok())
    return Failure{"the catalogue to restore cannot be read: " + s.message() + "\nNothing was changed."};
  return std::nullopt;
}

std::optional<Failure> CatalogueCopy::Save(std::string& warning, const std::string& undone) {
  table_->CloseAll();
  Status s = table_->Open(store::kCatalogue);
  if (s.ok()) s = table_->Repair();
  // The new CD.CMP, packed into its staged name in the folder, its
  // checksum counted as it is written.
  store::archive::ArchiveResult packed;
  std::optional<store::history::WrittenArchive> written;
  if (s.ok() && packer_ == nullptr) {
    // A leftover of a cut-short save, if any: written again here.
    disk_->Remove(kStagedArchive).IgnoreError();
    packer_ = std::make_unique<Packer>(*disk_, *staged_, false);
  }
  if (packer_ != nullptr) {
    // From here CD.DBF is only read: CD.CMP is packed on a thread of its
    // own while the index files are built on this one. A packer that
    // followed the rows has only the header and the last records left.
    if (s.ok()) {
      packer_->Complete();
      s = table_->BuildIndexes(store::CatalogueIndexes());
    } else {
      packer_->GiveUp();
    }
    packed = packer_->Finish(written);
    packer_.reset();
    if (s.ok() && !packed.ok() && !packed.output_failed) s = packed.status;
  }
  table_->CloseAll();
  if (!s.ok()) {
    disk_->Remove(kStagedArchive).IgnoreError();
    return Failure{"could not pack the new catalogue: " + s.message()};
  }
  // The archive that could not be written is as a CD.CMP that could not.
  if (!packed.ok()) s = packed.status;

  const std::string artist_index = disk_->Resolve(store::kArtistIndexFile);
  if (s.ok() && disk_->Exists(artist_index)) s = disk_->Remove(artist_index);
  if (s.ok()) s = disk_->SyncFolder();
  if (s.ok()) {
    // CD.CMP replaced with the history: the one it replaces is kept first.
    const store::history::KeepSetting keep = HistoryKeep();
    if (!keep.warning.empty()) notes_.push_back(keep.warning);
    store::history::InstallOptions options;
    options.now = NowSeconds();
    options.keep = keep.count;
    options.written = written;
    auto installed = store::history::InstallArchive(*disk_, kStagedArchive, options);
    if (installed.ok()) {
      for (const std::string& note : installed->notes) notes_.push_back(note);
      // Said with the save's other warnings.
      for (const std::string& note : notes_) warning += note + "\n";
      generation_ = installed->generation;
    } else {
      s = installed.status();
    }
  }
  if (!s.ok()) {
    disk_->Remove(kStagedArchive).IgnoreError();
    return Failure{"could not write " + disk_->Resolve(store::kArchiveFile) + ": " + s.message() + "\n" +
                   undone + ": the catalogue is as it was."};
  }
  if (disk_->ExistsAnyCase(store::kCatalogueFile)) {
    // Older than the new CD.CMP, which the next start expands over it.
    s = disk_->Remove(disk_->Resolve(store::kCatalogueFile));
    if (s.ok()) s = disk_->SyncFolder();
    if (!s.ok())
      warning +=
          "could not erase the old " + disk_->Resolve(store::kCatalogueFile) + ": " + s.message() + "\n";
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
    return Failure{"there is no catalogue in " + folder_ +
                   ", and a new one cannot be made: " + search.status().message()};
  }
  Status made = table_->CreateFrom(store::kCatalogue, *search.found(), store::kStructure);
  if (!made.ok()) return Failure{"could not make a new catalogue: " + made.message()};
  return std::nullopt;
}

std::optional<Failure> TakeFolderLock(const std::string& folder,
                                      std::optional<facilities::FolderLock>& lock) {
  auto taken = facilities::FolderLock::Take(folder);
  if (!taken.ok()) {
    const bool busy = taken.status().kind() == Status::Kind::kInvalidInput;
    return Failure{taken.status().message() + (busy ? "; leave it first, then try again" : ""),
                   busy ? kExitFolderBusy : kExitDataKept};
  }
  lock.emplace(std::move(taken).value());
  RemoveLeftoverTemporaries(*facilities::NewPosixFileSystem(folder));
  return std::nullopt;
}

}  // namespace app
