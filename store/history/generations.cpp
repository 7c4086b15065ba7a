#include "store/history/generations.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "store/archive/archive.h"
#include "store/history/catalogue_table.h"
#include "store/history/checksum.h"

namespace store::history {
namespace {

using facilities::Result;
using facilities::Status;

const std::string kCurrent(store::archive::kArchiveName);
const std::string kFolder(kHistoryFolder);
constexpr int64_t kDay = 86400;

bool Digits(std::string_view text, size_t at, size_t count, int* out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *out = value;
  return true;
}

// Floor division, for moments before the epoch.
int64_t DayOf(int64_t seconds) { return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay); }

}  // namespace

std::string GenerationFileName(int64_t seconds, int sequence) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string name = text;
  if (sequence > 0) {
    std::snprintf(text, sizeof text, "_%02d", sequence);
    name += text;
  }
  return name + ".CMP";
}

std::optional<GenerationName> ParseGenerationName(std::string_view name) {
  // YYYY-MM-DDTHH-MM-SS[_NN].CMP
  std::tm tm{};
  int year, month, day, hour, minute, second, sequence = 0;
  if (!Digits(name, 0, 4, &year) || name.size() < 23 || name[4] != '-' || !Digits(name, 5, 2, &month) ||
      name[7] != '-' || !Digits(name, 8, 2, &day) || name[10] != 'T' || !Digits(name, 11, 2, &hour) ||
      name[13] != '-' || !Digits(name, 14, 2, &minute) || name[16] != '-' || !Digits(name, 17, 2, &second)) {
    return std::nullopt;
  }
  std::string_view rest = name.substr(19);
  if (rest.size() == 7 && rest[0] == '_') {
    if (!Digits(rest, 1, 2, &sequence) || sequence == 0) return std::nullopt;
    rest.remove_prefix(3);
  }
  if (rest != ".CMP") return std::nullopt;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  GenerationName out;
  out.seconds = static_cast<int64_t>(::timegm(&tm));
  out.sequence = sequence;
  out.name = std::string(name);
  // 2026-02-31 and the like: the name must be the one the moment gives.
  if (GenerationFileName(out.seconds, sequence) != out.name) return std::nullopt;
  return out;
}

std::optional<GenerationName> ParseGenerationArgument(std::string_view argument) {
  std::string name(argument);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".CMP") != 0) name += ".CMP";
  return ParseGenerationName(name);
}

Result<std::vector<GenerationName>> ListGenerations(facilities::FileSystem& fs) {
  if (!fs.Exists(kFolder)) return std::vector<GenerationName>{};
  auto names = fs.ListFolder(kFolder);
  if (!names.ok()) return names.status();
  std::vector<GenerationName> out;
  for (const std::string& name : names.value()) {
    if (auto generation = ParseGenerationName(name)) out.push_back(std::move(*generation));
  }
  std::sort(out.begin(), out.end());
  return out;
}

KeepSetting ParseKeep(const char* value) {
  KeepSetting setting;
  if (value == nullptr) return setting;
  std::string_view text(value);
  int count = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || err != std::errc() || end != text.data() + text.size() || count < 0) {
    setting.warning = "DISCOTEL_KEEP=" + std::string(text) + " is not a number of generations (0 or more); " +
                      std::to_string(kDefaultKeep) + " are kept";
    return setting;
  }
  setting.count = count;
  return setting;
}

std::vector<GenerationName> GenerationsToPrune(const std::vector<GenerationName>& generations, int64_t now,
                                               int keep) {
  std::vector<bool> kept(generations.size(), false);
  size_t n = generations.size();
  for (size_t i = 0; i < n && i < static_cast<size_t>(std::max(keep, 0)); ++i) kept[n - 1 - i] = true;
  if (n > 0) kept[n - 1] = true;
  int64_t today = DayOf(now);
  std::map<int64_t, size_t> newest_of_day;
  for (size_t i = 0; i < n; ++i) {
    int64_t day = DayOf(generations[i].seconds);
    if (day > today - kKeepDays && day <= today) newest_of_day[day] = i;  // oldest first: the last one wins
  }
  for (const auto& [day, i] : newest_of_day) kept[i] = true;
  std::vector<GenerationName> drop;
  for (size_t i = 0; i < n; ++i) {
    if (!kept[i]) drop.push_back(generations[i]);
  }
  return drop;
}

Result<bool> SameBytes(facilities::FileSystem& fs, const std::string& a, const std::string& b) {
  auto fa = fs.Open(a, facilities::OpenMode::kRead);
  if (!fa.ok()) return fa.status();
  auto fb = fs.Open(b, facilities::OpenMode::kRead);
  if (!fb.ok()) return fb.status();
  auto sa = fa.value()->Size();
  if (!sa.ok()) return sa.status();
  auto sb = fb.value()->Size();
  if (!sb.ok()) return sb.status();
  if (sa.value() != sb.value()) return false;
  std::vector<uint8_t> pa(1 << 18), pb(1 << 18);
  for (uint64_t offset = 0; offset < sa.value();) {
    size_t ga = 0, gb = 0;
    DISCOTEL_RETURN_IF_ERROR(fa.value()->ReadAt(offset, pa, &ga));
    DISCOTEL_RETURN_IF_ERROR(fb.value()->ReadAt(offset, pb, &gb));
    if (ga != gb) return false;
    if (ga == 0) break;
    if (std::memcmp(pa.data(), pb.data(), ga) != 0) return false;
    offset += ga;
  }
  return true;
}

namespace {

// Makes CD.HISTORY when there is none: false, with a note, when it cannot
// be used.
bool HistoryFolderReady(facilities::FileSystem& fs, std::vector<std::string>& notes) {
  auto identity = fs.Identify(kFolder);
  if (identity.ok()) {
    if (identity->is_folder) return true;
    notes.push_back(kFolder +
                    " is a file, not a folder: no earlier catalogue is kept until it is moved away");
    return false;
  }
  Status made = fs.MakeFolder(kFolder);
  if (made.ok()) return true;
  notes.push_back(kFolder + " cannot be made (" + made.message() + "): no earlier catalogue is kept");
  return false;
}

// The name for a generation made at `now`: after every generation there is,
// even when the clock was set back.
std::string NextName(const std::vector<GenerationName>& existing, int64_t now) {
  GenerationName next{now, 0, ""};
  if (!existing.empty() && !(existing.back() < next)) {
    next = existing.back();
    if (++next.sequence > kMaxSequence) {
      ++next.seconds;
      next.sequence = 0;
    }
  }
  return GenerationFileName(next.seconds, next.sequence);
}

}  // namespace

Result<InstallReport> InstallArchive(facilities::FileSystem& fs, const std::string& temp,
                                     const InstallOptions& options) {
  InstallReport report;
  std::string note;
  Manifest manifest = ReadManifest(fs, &note);
  if (!note.empty()) report.notes.push_back(note);
  std::optional<ManifestEntry> old_entry;
  if (auto it = manifest.entries.find(kCurrent); it != manifest.entries.end()) old_entry = it->second;

  // The archive being replaced: CD.CMP, or the one the start-up set aside.
  const bool set_aside = !options.previous.empty();
  const std::string old = set_aside ? options.previous : kCurrent;
  const bool keeping = options.keep > 0;
  bool folder_ready = false;
  bool moved = false;  // the old archive was renamed, not linked, into the history
  if (fs.Exists(old)) {
    const std::optional<bool> known = options.written ? options.written->same_as_previous : std::nullopt;
    auto same = known ? Result<bool>(*known) : SameBytes(fs, old, temp);
    if (same.ok() && same.value()) {
      // Nothing changed: the old file stays (set aside, it goes back), and
      // so does its entry.
      report.unchanged = true;
      if (set_aside) DISCOTEL_RETURN_IF_ERROR(fs.Rename(old, kCurrent));
      fs.Remove(temp).IgnoreError();
      if (set_aside) {
        DISCOTEL_RETURN_IF_ERROR(fs.SyncFolder());
        fs.SyncSubfolder(kFolder).IgnoreError();
      }
      return report;
    }
    folder_ready = keeping && HistoryFolderReady(fs, report.notes);
    if (folder_ready) {
      auto existing = ListGenerations(fs);
      std::string name =
          NextName(existing.ok() ? existing.value() : std::vector<GenerationName>{}, options.now);
      std::string path = HistoryPath(name);
      Status linked = set_aside ? Status::IoError("set aside") : fs.Link(kCurrent, path);
      if (!linked.ok()) {
        Status renamed = fs.Rename(old, path);
        if (renamed.ok()) {
          moved = true;
        } else {
          report.notes.push_back("the catalogue being replaced could not be kept in " + kFolder + " (" +
                                 renamed.message() + ")");
        }
      }
      if (linked.ok() || moved) report.generation = name;
    }
  } else {
    folder_ready = keeping && HistoryFolderReady(fs, report.notes);
  }

  Status put = fs.Rename(temp, kCurrent);
  if (!put.ok()) {
    // Put back as it was where it can be; if not, the old archive stays a
    // listed generation and the failure returned is the one that matters.
    if (moved) fs.Rename(HistoryPath(*report.generation), old).IgnoreError();
    return put;
  }
  DISCOTEL_RETURN_IF_ERROR(fs.SyncFolder());
  // The new name in the history is made durable after the rename, not
  // before: a journalling file system has committed it with the catalogue
  // folder's sync just done, so that this sync finds nothing left to write.
  // The catalogue is in place and synced; a history folder that cannot be
  // synced risks at most this generation's name on a power cut.
  if (report.generation) fs.SyncSubfolder(kFolder).IgnoreError();
  // Set aside and not kept (keep 0, or no history to keep it in): the new
  // CD.CMP is in place, so it goes as the start-up's erasing would have.
  if (set_aside && !moved && fs.Exists(old)) {
    fs.Remove(old).IgnoreError();
    fs.SyncSubfolder(kFolder).IgnoreError();
  }
  if (!keeping) {
    // Nothing is kept, and nothing pruned; the manifest still describes
    // CD.CMP when there is a history folder to hold it.
    auto identity = fs.Identify(kFolder);
    if (!identity.ok() || !identity->is_folder) return report;
  } else if (!folder_ready) {
    return report;
  }

  // The manifest: the generation is the old CD.CMP under another name, so
  // its entry carries over while the file is still the one it describes.
  if (report.generation) {
    std::string path = HistoryPath(*report.generation);
    auto identity = fs.Identify(path);
    if (old_entry && identity.ok() && identity->size == old_entry->identity.size &&
        identity->modified_ns == old_entry->identity.modified_ns &&
        identity->inode == old_entry->identity.inode) {
      manifest.entries[*report.generation] = *old_entry;
    } else if (auto entry = DescribeFile(fs, path); entry.ok()) {
      manifest.entries[*report.generation] = entry.value();
    }
  }
  ManifestEntry current;
  auto identity = fs.Identify(kCurrent);
  if (identity.ok()) {
    current.identity = identity.value();
    current.identity.is_folder = false;
    auto crc = options.written ? Result<uint32_t>(options.written->crc) : FileCrc32c(fs, kCurrent);
    if (crc.ok()) {
      current.crc = crc.value();
      manifest.entries[kCurrent] = current;
    } else {
      manifest.entries.erase(kCurrent);
    }
  } else {
    manifest.entries.erase(kCurrent);
  }

  // Pruning comes after the new CD.CMP is in place; a keep of 0 prunes
  // nothing, so that it never deletes what an earlier setting kept.
  auto generations = ListGenerations(fs);
  if (generations.ok() && keeping) {
    for (const GenerationName& drop : GenerationsToPrune(generations.value(), options.now, options.keep)) {
      if (fs.Remove(HistoryPath(drop.name)).ok()) report.pruned.push_back(drop.name);
    }
  }
  for (auto it = manifest.entries.begin(); it != manifest.entries.end();) {
    if (it->first != kCurrent && !fs.Exists(HistoryPath(it->first))) {
      it = manifest.entries.erase(it);
    } else {
      ++it;
    }
  }
  Status written = WriteManifest(fs, manifest);
  if (!written.ok()) {
    report.notes.push_back("the manifest of " + kFolder + " could not be written (" + written.message() +
                           "): CD.CMP is taken unchecked at the next start");
  }
  return report;
}

Result<std::vector<std::string>> SetAsideAtStartUp(facilities::FileSystem& fs, int64_t now, int keep) {
  std::vector<std::string> notes;
  const std::string archive = fs.Resolve(kCurrent);
  const std::string opened = HistoryPath(kOpenedArchive);
  auto erase = [&]() -> Result<std::vector<std::string>> {
    DISCOTEL_RETURN_IF_ERROR(fs.Remove(archive));
    DISCOTEL_RETURN_IF_ERROR(fs.SyncFolder());
    return notes;
  };
  if (keep <= 0 || !HistoryFolderReady(fs, notes)) return erase();
  if (fs.Exists(opened)) {
    // Left by a run whose shut-down did not get as far as keeping it: an
    // earlier catalogue, kept now.
    auto existing = ListGenerations(fs);
    std::string name = NextName(existing.ok() ? existing.value() : std::vector<GenerationName>{}, now);
    if (!fs.Rename(opened, HistoryPath(name)).ok()) fs.Remove(opened).IgnoreError();
  }
  Status moved = fs.Rename(archive, opened);
  if (!moved.ok()) {
    notes.push_back("CD.CMP could not be moved into " + kFolder + " (" + moved.message() +
                    "): this run's catalogue is not kept as a generation");
    return erase();
  }
  DISCOTEL_RETURN_IF_ERROR(fs.SyncFolder());
  fs.SyncSubfolder(kFolder).IgnoreError();
  return notes;
}

std::string RecoverArchive(facilities::FileSystem& fs) {
  if (fs.ExistsAnyCase(kCurrent) || fs.ExistsAnyCase(store::archive::kTableName)) return "";
  std::optional<std::string> found;
  const std::string opened = HistoryPath(kOpenedArchive);
  if (fs.Exists(opened)) {
    found = opened;
  } else {
    Manifest manifest = ReadManifest(fs);
    auto entry = manifest.entries.find(kCurrent);
    if (entry == manifest.entries.end()) return "";
    auto generations = ListGenerations(fs);
    if (!generations.ok()) return "";
    for (auto it = generations->rbegin(); it != generations->rend() && !found; ++it) {
      auto identity = fs.Identify(HistoryPath(it->name));
      if (identity.ok() && identity->size == entry->second.identity.size &&
          identity->modified_ns == entry->second.identity.modified_ns &&
          identity->inode == entry->second.identity.inode) {
        found = HistoryPath(it->name);
      }
    }
  }
  if (!found) return "";
  if (!fs.Rename(*found, kCurrent).ok()) return "";
  // Brought back under its name; the next save syncs both folders again.
  fs.SyncFolder().IgnoreError();
  fs.SyncSubfolder(kFolder).IgnoreError();
  return "CD.CMP was missing after an interrupted save; the catalogue was brought back from " + *found;
}

std::optional<std::string> NewestGoodGeneration(facilities::FileSystem& fs, const Manifest& manifest) {
  auto generations = ListGenerations(fs);
  if (!generations.ok()) return std::nullopt;
  for (auto it = generations->rbegin(); it != generations->rend(); ++it) {
    std::string path = HistoryPath(it->name);
    auto entry = manifest.entries.find(it->name);
    std::optional<ManifestEntry> known;
    if (entry != manifest.entries.end()) known = entry->second;
    auto check = CheckFile(fs, path, known);
    if (!check.ok() || check.value() == FileCheck::kDamaged) continue;
    if (check.value() == FileCheck::kVerified) return it->name;
    if (ReadCatalogue(fs, path).ok()) return it->name;
  }
  return std::nullopt;
}

Status DamagedArchive(facilities::FileSystem& fs, const std::string& why) {
  std::string text = std::string(kCurrent) + " is damaged: " + why + ".";
  auto good = NewestGoodGeneration(fs, ReadManifest(fs));
  if (good) {
    std::string stem = good->substr(0, good->size() - 4);
    text += " The newest sound earlier catalogue is " + HistoryPath(*good) + "; `discotel restore " + stem +
            "` brings it back.";
  } else {
    text += " No earlier catalogue in " + kFolder + " is sound.";
  }
  return Status::Corrupt(text);
}

Result<ArchiveCheck> CheckCurrentArchive(facilities::FileSystem& fs) {
  ArchiveCheck out;
  if (!fs.Exists(kCurrent)) return out;
  std::string note;
  Manifest manifest = ReadManifest(fs, &note);
  if (!note.empty()) out.notes.push_back(note);
  std::optional<ManifestEntry> entry;
  if (auto it = manifest.entries.find(kCurrent); it != manifest.entries.end()) entry = it->second;
  auto check = CheckFile(fs, kCurrent, entry);
  if (!check.ok()) return check.status();
  out.check = check.value();
  if (out.check == FileCheck::kDamaged) {
    return DamagedArchive(fs,
                          "its bytes changed on the disk after DISCOTEL wrote it (same size, time and inode, "
                          "another checksum)");
  }
  return out;
}

}  // namespace store::history
