// The manifest: CD.HISTORY/MANIFEST, one line per archive DISCOTEL wrote
// (CD.CMP and every generation) with its size, modification time, inode
// and CRC-32C, so that an archive whose bytes changed while it stayed the
// same file (a bit flip on the disk, a write in place) is told from one
// that another program put there.
//
//   DISCOTEL MANIFEST 1
//   CD.CMP 61234567 1798354321123456789 1311 9a3c0f12
//   2026-12-26T07-05-21.CMP 61230001 1798350000123456789 1290 0c11d2e4
//   END 5b20e1f7
//
// A generation's line may go on with the summary `history` shows of it:
// its CDs, those added, removed and changed after it, and the checksum of
// the archive it was compared with (see GenerationSummary).
//
// Names of generations are relative to CD.HISTORY. The last line is the
// CRC-32C of everything before it: a manifest that fails it, or that does
// not parse, is set aside as if there were none, so that a damaged
// manifest never makes a sound archive look damaged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "facilities/file_system.h"
#include "facilities/status.h"

namespace store::history {

constexpr std::string_view kHistoryFolder = "CD.HISTORY";
constexpr std::string_view kManifestName = "MANIFEST";

// CD.HISTORY/NAME.
std::string HistoryPath(std::string_view name);

// What `discotel history` shows of a generation, kept with its entry so
// that a listing need not expand every generation each time: its number of
// CDs, and the CDs added, removed and changed in the archive after it (the
// next generation, or CD.CMP), whose checksum was `against`.
struct GenerationSummary {
  uint32_t cds = 0;
  uint32_t added = 0;
  uint32_t removed = 0;
  uint32_t changed = 0;
  uint32_t against = 0;
  bool operator==(const GenerationSummary&) const = default;
};

struct ManifestEntry {
  facilities::FileIdentity identity;  // is_folder unused
  uint32_t crc = 0;
  std::optional<GenerationSummary> summary;  // written after the five words when known
  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  // By name: "CD.CMP", or a generation's file name.
  std::map<std::string, ManifestEntry> entries;

  std::string Text() const;
  // Empty, with *why set, for text that is not a whole manifest.
  static Manifest Parse(std::string_view text, std::string* why = nullptr);
};

// The folder's manifest; an empty one when there is none, and also when it
// is damaged (then *note says so).
Manifest ReadManifest(facilities::FileSystem& fs, std::string* note = nullptr);
// Written under a temporary name and renamed into place; not synced (see
// manifest.cpp), the catalogue's own syncs carry it.
facilities::Status WriteManifest(facilities::FileSystem& fs, const Manifest& manifest);

// The entry for the file `path` as it is now, its checksum read from it.
facilities::Result<ManifestEntry> DescribeFile(facilities::FileSystem& fs, const std::string& path);

enum class FileCheck {
  kVerified,    // the entry's identity and checksum hold
  kUnverified,  // no entry, or size, time or inode differ: written by someone else, taken as it is
  kDamaged,     // the same file by size, time and inode, with other bytes
};
// Checks the file `path` against `entry` (none: kUnverified, unread).
facilities::Result<FileCheck> CheckFile(facilities::FileSystem& fs, const std::string& path,
                                        const std::optional<ManifestEntry>& entry);

}  // namespace store::history
