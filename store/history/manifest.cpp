/*
 * Turns the table of known archives into checksummed text and back, and measures files against its
 * entries. DescribeFile makes an entry from a file, WriteManifest stores the entries through
 * Manifest::Text, ReadManifest gets them back through Manifest::Parse, and CheckFile compares a
 * file with its entry. Text that fails in any way gives an empty manifest, never a partial one. A
 * file then has no entry and comes out of CheckFile as kUnverified, not as damaged.
 */
#include "store/history/manifest.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "store/history/checksum.h"

namespace store::history {
namespace {

// The newline belongs to the heading, so a first line that merely begins alike, such as "DISCOTEL
// MANIFEST 12", is refused.
constexpr std::string_view kHeading = "DISCOTEL MANIFEST 1\n";

// The whole text must be the number: "12x", a leading blank, and a value too large for T all fail.
// After a failure *out may already hold the part that was read, so callers must not use it.
template <typename T>
bool ParseNumber(std::string_view text, T* out, int base = 10) {
  if (text.empty()) return false;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return err == std::errc() && end == text.data() + text.size();
}

// Splits at each single space and keeps empty words, so "a  b" gives three words and a trailing
// space adds an empty one. Parse relies on this: stray spaces change the count or leave a word
// that is no number.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at <= line.size()) {
    size_t space = line.find(' ', at);
    if (space == std::string_view::npos) space = line.size();
    words.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return words;
}

// Eight digits with leading zeros, as 0000009a for 0x9a; the ninth byte is for the closing null.
std::string Hex(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08" PRIx32, value);
  return text;
}

// A view, not a copy: the text must stay alive and unchanged while it is used.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string HistoryPath(std::string_view name) {
  return std::string(kHistoryFolder) + "/" + std::string(name);
}

// The map's order makes the text depend on the entries alone. A name must hold no space or
// newline, since Parse splits on both.
std::string Manifest::Text() const {
  std::string text(kHeading);
  for (const auto& [name, entry] : entries) {
    text += name + " " + std::to_string(entry.identity.size) + " " +
            std::to_string(entry.identity.modified_ns) + " " + std::to_string(entry.identity.inode) + " " +
            Hex(entry.crc);
    if (const auto& sum = entry.summary) {
      text += " " + std::to_string(sum->cds) + " " + std::to_string(sum->added) + " " +
              std::to_string(sum->removed) + " " + std::to_string(sum->changed) + " " + Hex(sum->against);
    }
    text += "\n";
  }
  // The checksum is taken before the end line is appended, so it covers the heading and the
  // entries but no part of "END ".
  text += "END " + Hex(Crc32c(Bytes(text))) + "\n";
  return text;
}

Manifest Manifest::Parse(std::string_view text, std::string* why) {
  auto fail = [why](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return Manifest{};
  };
  if (text.substr(0, kHeading.size()) != kHeading) return fail("it does not start as a manifest");
  // The last "END " counts, and it must begin a line, so those letters inside a name are not taken
  // for the end line.
  size_t end_line = text.rfind("END ");
  if (end_line == std::string_view::npos || text.back() != '\n' ||
      (end_line > 0 && text[end_line - 1] != '\n')) {
    return fail("it has no end line");
  }
  uint32_t claimed = 0;
  // The 5 taken off are "END " and the final newline: an end line of 13 characters leaves its 8
  // hex digits.
  if (!ParseNumber(text.substr(end_line + 4, text.size() - end_line - 5), &claimed, 16) ||
      Crc32c(Bytes(text.substr(0, end_line))) != claimed) {
    return fail("its checksum does not hold");
  }
  Manifest manifest;
  std::string_view body = text.substr(kHeading.size(), end_line - kHeading.size());
  while (!body.empty()) {
    // Always found: the character before the end line was checked to be a newline, so a body that
    // is not empty ends with one.
    size_t newline = body.find('\n');
    std::string_view line = body.substr(0, newline);
    body.remove_prefix(newline + 1);
    std::vector<std::string_view> words = Words(line);
    ManifestEntry entry;
    // Five words are an entry alone, ten an entry with its summary; a count in between is refused.
    if ((words.size() != 5 && words.size() != 10) || words[0].empty() ||
        !ParseNumber(words[1], &entry.identity.size) || !ParseNumber(words[2], &entry.identity.modified_ns) ||
        !ParseNumber(words[3], &entry.identity.inode) || !ParseNumber(words[4], &entry.crc, 16)) {
      return fail("a line does not read as an entry");
    }
    if (words.size() == 10) {
      GenerationSummary sum;
      if (!ParseNumber(words[5], &sum.cds) || !ParseNumber(words[6], &sum.added) ||
          !ParseNumber(words[7], &sum.removed) || !ParseNumber(words[8], &sum.changed) ||
          !ParseNumber(words[9], &sum.against, 16)) {
        return fail("a line does not read as an entry");
      }
      entry.summary = sum;
    }
    // If a name comes twice, the later line holds.
    manifest.entries[std::string(words[0])] = entry;
  }
  return manifest;
}

// A missing manifest is normal and leaves *note alone; another read error or bad text sets it. The
// caller gets an empty manifest in each of these cases and can go on.
Manifest ReadManifest(facilities::FileSystem& fs, std::string* note) {
  std::string path = HistoryPath(kManifestName);
  auto bytes = fs.ReadAll(path);
  if (!bytes.ok()) {
    if (note != nullptr && bytes.status().kind() != facilities::Status::Kind::kNotFound) {
      *note = bytes.status().message() + "; archives are taken unchecked";
    }
    return {};
  }
  std::string why;
  Manifest manifest =
      Manifest::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &why);
  if (!why.empty() && note != nullptr)
    *note = path + " is set aside, " + why + "; archives are taken unchecked";
  return manifest;
}

// The manifest in place is replaced only by a fully written one; after a failed write or rename
// the temporary file is removed and the old manifest stays.
facilities::Status WriteManifest(facilities::FileSystem& fs, const Manifest& manifest) {
  // Renamed into place but not synced: a manifest lost or torn by a power
  // failure fails its end line and is set aside, which makes the archives
  // unchecked, never damaged; the next sync of the folders keeps it.
  std::string text = manifest.Text();
  std::string path = HistoryPath(kManifestName);
  std::string temp = path + ".new";
  {
    auto out = fs.Open(temp, facilities::OpenMode::kCreate);
    if (!out.ok()) return out.status();
    facilities::Status written = out.value()->WriteAt(0, Bytes(text));
    if (!written.ok()) {
      // Closes the file before it is removed. On success the end of the block closes it before the
      // rename.
      out.value().reset();
      fs.Remove(temp).IgnoreError();
      return written;
    }
  }
  facilities::Status renamed = fs.Rename(temp, path);
  if (!renamed.ok()) fs.Remove(temp).IgnoreError();
  return renamed;
}

// The identity is taken before the bytes are read. If a write moves the modification time in
// between, the entry keeps the old time and CheckFile later answers kUnverified rather than
// kDamaged.
facilities::Result<ManifestEntry> DescribeFile(facilities::FileSystem& fs, const std::string& path) {
  auto identity = fs.Identify(path);
  if (!identity.ok()) return identity.status();
  uint64_t size = 0;
  auto crc = FileCrc32c(fs, path, &size);
  if (!crc.ok()) return crc.status();
  ManifestEntry entry;
  entry.identity = identity.value();
  entry.identity.is_folder = false;
  // The size counted while the checksum was read replaces the one from Identify, so that size and
  // checksum describe the same bytes.
  entry.identity.size = size;
  entry.crc = crc.value();
  return entry;
}

facilities::Result<FileCheck> CheckFile(facilities::FileSystem& fs, const std::string& path,
                                        const std::optional<ManifestEntry>& entry) {
  if (!entry) return FileCheck::kUnverified;
  auto identity = fs.Identify(path);
  if (!identity.ok()) return identity.status();
  const facilities::FileIdentity& is = identity.value();
  const facilities::FileIdentity& was = entry->identity;
  // Compared before reading: one difference is enough to say that this is not the file that was
  // described, and its bytes then say nothing about damage.
  if (is.size != was.size || is.modified_ns != was.modified_ns || is.inode != was.inode) {
    return FileCheck::kUnverified;
  }
  auto crc = FileCrc32c(fs, path);
  if (!crc.ok()) return crc.status();
  return crc.value() == entry->crc ? FileCheck::kVerified : FileCheck::kDamaged;
}

}  // namespace store::history
