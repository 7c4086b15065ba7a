#include "app/catalogue_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include "app/catalogue.h"
#include "store/archive/archive.h"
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
  return store::archive::Expand(files, store::kArchiveFile, store::kCatalogueFile, store::CatalogueFieldRule());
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
// that the manifest's entry costs no second read of 30 MB. Only a file
// written from its start straight on is counted; any other write (or a
// truncation) leaves no checksum, and the file is read back instead.
class ChecksummingFiles final : public facilities::FileSystem {
 public:
  ChecksummingFiles(facilities::FileSystem& base, std::string prefix) : base_(base), prefix_(std::move(prefix)) {}

  // The checksum of the last file made under the prefix, when it was
  // written straight through.
  std::optional<uint32_t> crc() const {
    if (!state_ || state_->broken) return std::nullopt;
    return state_->crc;
  }

  Result<std::unique_ptr<facilities::File>> Open(const std::string& name, facilities::OpenMode mode) override {
    auto file = base_.Open(name, mode);
    if (!file.ok() || mode != facilities::OpenMode::kCreate || name.rfind(prefix_, 0) != 0) return file;
    state_ = std::make_shared<State>();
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

   private:
    std::unique_ptr<facilities::File> file_;
    std::shared_ptr<State> state_;
  };

  facilities::FileSystem& base_;
  std::string prefix_;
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
      outcome.message = "DISCOTEL could not write " + std::string(store::kCatalogueFile) + " from " + archive + ": " +
                        expanded.status.message() + "\nNothing was changed: " + archive +
                        " is kept as it was. " + WhatStopsWriting(expanded.status) +
                        ", then start DISCOTEL again.";
    } else {
      outcome.message = "DISCOTEL could not expand " + archive + ": " + expanded.status.message() +
                        "\nNothing was changed: " + archive +
                        " is kept as it was. Restore it from a backup copy, or move it"
                        " away to start with the table " + std::string(store::kCatalogueFile) + ", if there is one.\n" +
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
  outcome.message = "DISCOTEL did not pack " + name + " into " + store::kArchiveFile + ": " + sound.message() +
                    "\nNothing was changed: " + name +
                    " is kept as it was, and " + store::kArchiveFile + " was not written. Start DISCOTEL again once " + name +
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

Result<store::history::InstallReport> PackIntoArchive(facilities::FileSystem& files, facilities::Clock& clock) {
  {
    store::DbfTable table(files, clock);
    table.SetFieldRule(store::CatalogueFieldRule());
    DISCOTEL_RETURN_IF_ERROR(table.Open(store::kCatalogue));
    DISCOTEL_RETURN_IF_ERROR(table.Repair());
  }
  // A leftover of a cut-short save, if any: written again below.
  files.Remove(kStagedArchive).IgnoreError();
  ChecksummingFiles counted(files, kStagedArchive);
  DISCOTEL_RETURN_IF_ERROR(store::archive::Compress(counted, store::kCatalogueFile, kStagedArchive).status);
  const store::history::KeepSetting keep = HistoryKeep();
  store::history::InstallOptions options;
  options.now = NowSeconds();
  options.keep = keep.count;
  options.new_crc = counted.crc();
  const std::string opened = store::history::HistoryPath(store::history::kOpenedArchive);
  if (files.Exists(opened)) options.previous = opened;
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

CatalogueCopy::CatalogueCopy(const std::string& folder)
    : folder_(folder),
      disk_(facilities::NewPosixFileSystem(folder)),
      memory_(facilities::NewMemoryFileSystem()),
      clock_(facilities::NewSystemClock()) {
  // What the next start would refuse is refused here, before anything is
  // imported, exported or counted.
  table_.SetFieldRule(store::CatalogueFieldRule());
}

std::optional<Failure> CatalogueCopy::Load(bool may_create) {
  if (std::string note = store::history::RecoverArchive(*disk_); !note.empty()) notes_.push_back(note);
  if (disk_->ExistsAnyCase(store::kArchiveFile)) {
    const std::string archive = disk_->Resolve(store::kArchiveFile);
    auto checked = store::history::CheckCurrentArchive(*disk_);
    if (!checked.ok()) {
      return Failure{checked.status().message() + "\nNothing was changed: " + archive + " is kept as it was."};
    }
    for (const std::string& note : checked->notes) notes_.push_back(note);
    auto bytes = disk_->ReadAll(archive);
    Status s = bytes.ok() ? memory_->WriteAllAtomically(store::kArchiveFile, *bytes) : bytes.status();
    if (s.ok()) s = ExpandArchive(*memory_);
    if (!s.ok()) {
      const bool damaged = s.kind() == Status::Kind::kCorrupt;
      return Failure{"could not expand " + archive + ": " + s.message() + "\nNothing was changed: " + archive +
                     " is kept as it was." +
                     (damaged ? "\n" + DamagedArchiveMessage(*disk_, "it does not expand into a catalogue")
                              : std::string())};
    }
  } else if (disk_->ExistsAnyCase(store::kCatalogueFile)) {
    auto bytes = disk_->ReadAll(disk_->Resolve(store::kCatalogueFile));
    Status s = bytes.ok() ? memory_->WriteAllAtomically(store::kCatalogueFile, *bytes) : bytes.status();
    if (!s.ok()) return Failure{"could not read " + disk_->Resolve(store::kCatalogueFile) + ": " + s.message()};
  } else if (!may_create) {
    return Failure{"there is no catalogue in " + folder_ + " (neither " + store::kArchiveFile + " nor " +
                   store::kCatalogueFile + ")"};
  } else if (auto failed = Create()) {
    return failed;
  }
  Status opened = table_.Open(store::kCatalogue);
  if (!opened.ok()) return Failure{"the catalogue cannot be read: " + opened.message()};
  return std::nullopt;
}

std::optional<Failure> CatalogueCopy::Replace(std::vector<uint8_t> table) {
  table_.CloseAll();
  // The copy in memory may hold no archive; the table replaces it.
  memory_->Remove(store::kArchiveFile).IgnoreError();
  Status s = memory_->WriteAllAtomically(store::kCatalogueFile, table);
  if (s.ok()) s = table_.Open(store::kCatalogue);
  if (!s.ok()) return Failure{"the catalogue to restore cannot be read: " + s.message() + "\nNothing was changed."};
  return std::nullopt;
}

std::optional<Failure> CatalogueCopy::Save(std::string& warning, const std::string& undone) {
  table_.CloseAll();
  Status s = table_.Open(store::kCatalogue);
  if (s.ok()) s = table_.Repair();
  if (s.ok()) {
    // From here CD.DBF is only read: CD.CMP is packed on a thread of its
    // own while the index files are built on this one.
    Status packed;
    auto pack = [&] { packed = CompressTable(*memory_, *clock_); };
    std::optional<std::thread> packer;
    try {
      packer.emplace(pack);
    } catch (const std::system_error&) {
      pack();
    }
    s = table_.BuildIndexes(store::CatalogueIndexes());
    if (packer) packer->join();
    if (s.ok()) s = packed;
  }
  table_.CloseAll();
  auto archive = s.ok() ? memory_->ReadAll(store::kArchiveFile) : Result<std::vector<uint8_t>>(s);
  if (!archive.ok()) return Failure{"could not pack the new catalogue: " + archive.status().message()};

  const std::string artist_index = disk_->Resolve(store::kArtistIndexFile);
  if (disk_->Exists(artist_index)) s = disk_->Remove(artist_index);
  if (s.ok()) s = disk_->SyncFolder();
  if (s.ok()) {
    // A leftover of a cut-short save, if any: written again below.
    disk_->Remove(kStagedArchive).IgnoreError();
    s = disk_->WriteAllAtomically(kStagedArchive, *archive);
  }
  if (s.ok()) {
    // CD.CMP replaced with the history: the one it replaces is kept first.
    const store::history::KeepSetting keep = HistoryKeep();
    if (!keep.warning.empty()) notes_.push_back(keep.warning);
    store::history::InstallOptions options;
    options.now = NowSeconds();
    options.keep = keep.count;
    options.new_crc = store::history::Crc32c(*archive);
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
    return Failure{"could not write " + disk_->Resolve(store::kArchiveFile) + ": " + s.message() +
                   "\n" + undone + ": the catalogue is as it was."};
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
    auto bytes = memory_->ReadAll(index.name + ".NTX");
    s = bytes.ok() ? disk_->WriteAllAtomically(disk_->Resolve(index.name + ".NTX"), *bytes) : bytes.status();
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
  Status made = table_.CreateFrom(store::kCatalogue, *search.found(), store::kStructure);
  if (!made.ok()) return Failure{"could not make a new catalogue: " + made.message()};
  return std::nullopt;
}

}  // namespace app
