// Generations: each CD.CMP that is replaced is kept first in CD.HISTORY,
// named by the moment it was replaced, in UTC (2026-12-26T07-05-21.CMP), so
// that names never repeat or run backwards when the clocks change for
// summer time; a second generation within the same second is
// 2026-12-26T07-05-21_01.CMP, which sorts after it. It is kept by a hard
// link, so that no byte is copied, or where the file system has no links
// by a rename.
//
// Installing a new CD.CMP: the old one becomes a generation (none when the
// new bytes are the same), the new one is renamed into place, the manifest
// records both, and old generations beyond the keep rules are removed.
// Nothing about the history ever stops the new catalogue from being put in
// place: a history folder that is a file or cannot be written is said in a
// note and the catalogue is saved without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/history/manifest.h"

namespace store::history {

struct GenerationName {
  int64_t seconds = 0;  // since the epoch, UTC
  int sequence = 0;     // 0, then 1.. within the same second
  std::string name;     // the file name in CD.HISTORY
  auto operator<=>(const GenerationName& other) const {
    if (seconds != other.seconds) return seconds <=> other.seconds;
    return sequence <=> other.sequence;
  }
  bool operator==(const GenerationName& other) const {
    return seconds == other.seconds && sequence == other.sequence;
  }
};

constexpr int kMaxSequence = 99;

std::string GenerationFileName(int64_t seconds, int sequence = 0);
// The generation a file name stands for; nothing for any other name, so
// that stray files in the folder are never taken for generations.
std::optional<GenerationName> ParseGenerationName(std::string_view name);
// Also takes the name without ".CMP", as a user may type it.
std::optional<GenerationName> ParseGenerationArgument(std::string_view argument);

// The generations in CD.HISTORY, oldest first; none when there is no such
// folder.
facilities::Result<std::vector<GenerationName>> ListGenerations(facilities::FileSystem& fs);

// How many of the newest generations are kept beyond the one-a-day rule.
struct KeepSetting {
  int count = 20;
  std::string warning;  // set when the setting given was refused
};
constexpr int kDefaultKeep = 20;
constexpr int kKeepDays = 30;
// DISCOTEL_KEEP's value (nullptr when unset): a whole number from 0 up.
KeepSetting ParseKeep(const char* value);

// The generations the keep rules drop, of `generations` (oldest first) at
// `now`: kept are the newest `keep`, the newest of each of the last 30
// days (UTC days, today included) and, always, the newest of all.
std::vector<GenerationName> GenerationsToPrune(const std::vector<GenerationName>& generations, int64_t now,
                                               int keep);

// What the writer of a new archive learnt of it as it wrote it.
struct WrittenArchive {
  uint32_t crc = 0;  // for the new archive's entry
  // Whether its bytes are those of the archive it replaces, when the writer
  // compared them too.
  std::optional<bool> same_as_previous;
};

struct InstallOptions {
  int64_t now = 0;  // seconds since the epoch
  // 0: no generation is made and none is pruned.
  int keep = kDefaultKeep;
  // The new archive's checksum, and perhaps whether it is the same as the
  // one it replaces, when its writer counted them as it wrote; otherwise
  // the new archive is read back for them.
  std::optional<WrittenArchive> written;
  // The archive being replaced, when it is not CD.CMP itself: the one the
  // start-up set aside (kOpenedArchive), renamed into the history.
  std::string previous;
};

struct InstallReport {
  bool unchanged = false;                 // the new bytes were CD.CMP's; nothing was replaced
  std::optional<std::string> generation;  // the generation made of the old CD.CMP
  std::vector<std::string> pruned;
  std::vector<std::string> notes;  // what went wrong with the history, for the user
};

// The archive the running program was started from: the start-up moves
// CD.CMP here rather than erasing it, so that the shut-down can keep it as
// a generation (or put it back unchanged). Not a generation name, so never
// listed.
constexpr std::string_view kOpenedArchive = "OPENED.CMP";

// The start-up's erasing of CD.CMP once CD.DBF holds it, with the history:
// CD.CMP moved to CD.HISTORY/OPENED.CMP (an OPENED.CMP left there by an
// earlier run becomes a generation first). With keep 0, or a history that
// cannot be used, CD.CMP is erased as without the history (a note says
// why). An error only when CD.CMP could be neither moved nor erased.
facilities::Result<std::vector<std::string>> SetAsideAtStartUp(facilities::FileSystem& fs, int64_t now,
                                                               int keep);

// A folder with neither CD.CMP nor CD.DBF after a kill between the two
// renames of an install without links (CD.CMP moved into the history, the
// new one not yet in place): the generation the manifest names as CD.CMP
// (same size, time and inode), or OPENED.CMP, is brought back as CD.CMP.
// The note says what was done; empty when nothing was.
std::string RecoverArchive(facilities::FileSystem& fs);

// Puts the finished, synced file `temp` (in the catalogue folder) in place
// as CD.CMP, keeping the CD.CMP it replaces as a generation first. An
// error only when CD.CMP itself could not be replaced; `temp` is then left
// for the caller, and the old CD.CMP is where it was.
facilities::Result<InstallReport> InstallArchive(facilities::FileSystem& fs, const std::string& temp,
                                                 const InstallOptions& options);

// True when the two files hold the same bytes; read only as far as the
// first difference.
facilities::Result<bool> SameBytes(facilities::FileSystem& fs, const std::string& a, const std::string& b);

// What the start-up, export and every command learn of CD.CMP before use.
struct ArchiveCheck {
  FileCheck check = FileCheck::kUnverified;
  std::vector<std::string> notes;  // e.g. a manifest that was set aside
};
// Checks CD.CMP against the manifest: Corrupt for a damaged one, with the
// newest good generation and the command that brings it back.
facilities::Result<ArchiveCheck> CheckCurrentArchive(facilities::FileSystem& fs);

// The newest generation that can be trusted: its checksum holds, or, with
// no entry for it, it expands into a catalogue.
std::optional<std::string> NewestGoodGeneration(facilities::FileSystem& fs, const Manifest& manifest);
// The report for a damaged CD.CMP (`why`: what is wrong with it), naming
// the newest good generation and the command that brings it back.
facilities::Status DamagedArchive(facilities::FileSystem& fs, const std::string& why);

}  // namespace store::history
