/*
 * Works out what a restore from a generation would change, and carries it out. PlanRestore
 * compares the two tables and picks records, Summary puts the plan into words, and
 * ApplyRestorePlan builds the new table in memory without touching a file. A plan holds record
 * numbers, not records, so it must be applied to the same two tables it was made from.
 * RestoreWholeGeneration takes no plan: it works on the archive files, checks the generation and
 * hands a temporary link or copy to InstallArchive.
 */
#include "store/history/restore_plan.h"

#include <charconv>
#include <cstring>

#include "store/archive/archive.h"
#include "store/format/dbf_format.h"

namespace store::history {

using facilities::Result;
using facilities::Status;

namespace {

// Compares as numbers, so that "2.0" as typed finds a CD stored as 2. If either text does not read
// as a number, the two must be equal as text.
bool SameNumber(const std::string& a, const std::string& b) {
  double x = 0, y = 0;
  auto ra = std::from_chars(a.data(), a.data() + a.size(), x);
  auto rb = std::from_chars(b.data(), b.data() + b.size(), y);
  if (ra.ec != std::errc() || rb.ec != std::errc()) return a == b;
  return x == y;
}

// For example "2 CAN / TAGO MAGO", with "-" where the catalog number is empty.
std::string Describe(const CdName& cd) {
  return (cd.catalog.empty() ? std::string("-") : cd.catalog) + " " + cd.artist + " / " + cd.title;
}

}  // namespace

// A whole restore leaves append and replace empty, so only the diff can tell for it.
bool RestorePlan::changes_nothing() const {
  if (request.scope == RestoreScope::kWhole) return diff.empty();
  return append.empty() && replace.empty();
}

std::string RestorePlan::Summary() const {
  std::string text;
  std::string stem = request.generation.substr(0, request.generation.rfind(".CMP"));
  if (request.scope == RestoreScope::kWhole) {
    // The diff runs from the generation to the current catalogue, so going back turns it round:
    // the CDs it calls added would be removed, and those it calls removed would be brought back.
    text = "The catalogue would become generation " + stem + ": " + std::to_string(diff.added.size()) +
           " CDs removed, " + std::to_string(diff.removed.size()) + " brought back, " +
           std::to_string(diff.changed.size()) + " changed back.\n";
    return text;
  }
  if (changes_nothing()) return "Nothing to bring back from generation " + stem + ".\n";
  text = "From generation " + stem + ": " + std::to_string(append.size()) + " CDs appended, " +
         std::to_string(replace.size()) + " put back in place of their changed copies.\n";
  // Goes by the diff for the names but lists only what was picked: for one catalog number, the
  // other removed CDs do not appear.
  for (const CdName& cd : diff.removed) {
    for (uint32_t i : append) {
      if (i == cd.record) text += "  + " + Describe(cd) + "\n";
    }
  }
  for (const ChangedCd& cd : diff.changed) {
    for (const auto& [current, from] : replace) {
      // Matched by the generation's record, and the old copy is shown, since that is the one
      // coming back.
      if (from == cd.old_cd.record) text += "  ~ " + Describe(cd.old_cd) + "\n";
    }
  }
  return text;
}

// The generation is the old side of the diff and the current catalogue the new one. Swapping them
// would turn removed into added and pick record numbers from the wrong table.
Result<RestorePlan> PlanRestore(const CatalogueTable& generation, const CatalogueTable& current,
                                const RestoreRequest& request) {
  RestorePlan plan;
  plan.request = request;
  plan.diff = DiffCatalogues(generation, current);
  switch (request.scope) {
    case RestoreScope::kWhole:
      break;
    case RestoreScope::kOnlyRemoved:
      for (const CdName& cd : plan.diff.removed) plan.append.push_back(cd.record);
      break;
    case RestoreScope::kCatalog: {
      int f = generation.FieldIndex("CATALOG");
      // Asked apart from the diff, to tell a number the generation lacks, which is NotFound, from
      // one it holds unchanged, which gives an empty plan. Deleted records do not count as held,
      // and without a CATALOG field nothing is.
      bool held = false;
      for (uint32_t i = 0; f >= 0 && i < generation.count() && !held; ++i) {
        held = !generation.Deleted(i) && SameNumber(std::string(generation.Value(i, f)), request.catalog);
      }
      if (!held) {
        return Status::NotFound("generation " + request.generation + " holds no CD with catalog number " +
                                request.catalog);
      }
      for (const CdName& cd : plan.diff.removed) {
        if (SameNumber(cd.catalog, request.catalog)) plan.append.push_back(cd.record);
      }
      for (const ChangedCd& cd : plan.diff.changed) {
        if (SameNumber(cd.old_cd.catalog, request.catalog))
          plan.replace.push_back({cd.new_cd.record, cd.old_cd.record});
      }
      break;
    }
  }
  // Puts the appends in the generation's record order, whatever order the diff listed them in.
  std::sort(plan.append.begin(), plan.append.end());
  return plan;
}

namespace {

// Record i of `from` in the layout of `to`.
Result<std::vector<uint8_t>> ConvertRecord(const CatalogueTable& from, uint32_t i, const CatalogueTable& to) {
  std::span<const uint8_t> record = from.Record(i);
  uint32_t length = to.header().record_length;
  // With the same fields at the same places the record is copied byte for byte, which avoids any
  // conversion. One difference in name, type, width or offset sends it field by field.
  if (from.header().record_length == length && from.header().fields.size() == to.header().fields.size()) {
    bool same = true;
    for (size_t f = 0; f < to.header().fields.size() && same; ++f) {
      const Field& a = from.header().fields[f];
      const Field& b = to.header().fields[f];
      same = a.name == b.name && a.type == b.type && a.width == b.width && a.offset == b.offset;
    }
    if (same) {
      std::vector<uint8_t> out(record.begin(), record.end());
      // The first byte is the delete mark, and a blank means not deleted: a record brought back is
      // always live.
      out[0] = ' ';
      return out;
    }
  }
  // Starting from blanks leaves the record live and leaves blank any field the generation does not
  // have. Fields that only the generation has are dropped.
  std::vector<uint8_t> out(length, ' ');
  for (const Field& field : to.header().fields) {
    int f = from.FieldIndex(field.name);
    if (f < 0) continue;
    std::string_view value = from.Value(i, f);
    // Refused rather than cut short, which would change the CD without a word. The error ends the
    // whole apply.
    if (value.size() > static_cast<size_t>(field.width)) {
      return Status::InvalidInput(field.name + " \"" + std::string(value) +
                                  "\" does not fit the current catalogue's field of " +
                                  std::to_string(field.width));
    }
    // Numbers are set to the right of their field, other values to the left: "2" in an N field of
    // width 8 goes 7 bytes after its offset.
    size_t at = static_cast<size_t>(field.offset) +
                (field.type == 'N' ? static_cast<size_t>(field.width) - value.size() : 0);
    std::memcpy(out.data() + at, value.data(), value.size());
  }
  return out;
}

}  // namespace

Result<std::vector<uint8_t>> ApplyRestorePlan(const RestorePlan& plan, const CatalogueTable& generation,
                                              const CatalogueTable& current) {
  if (plan.request.scope == RestoreScope::kWhole) {
    return Status::InvalidInput("a whole generation is restored by RestoreWholeGeneration");
  }
  const TableHeader& header = current.header();
  // Ends after the last counted record, so the old end-of-file mark and anything behind it are
  // left out; the mark is written anew after the appends.
  size_t records_end = header.header_length + static_cast<size_t>(current.count()) * header.record_length;
  std::vector<uint8_t> out(current.bytes().begin(),
                           current.bytes().begin() + static_cast<ptrdiff_t>(records_end));
  // Replacements keep the table's length, so each record's place stays header length plus number
  // times record length. They work on a copy: an error leaves the current table as it was.
  for (const auto& [at, from] : plan.replace) {
    auto record = ConvertRecord(generation, from, current);
    if (!record.ok()) return record.status();
    std::memcpy(out.data() + header.header_length + static_cast<size_t>(at) * header.record_length,
                record->data(), header.record_length);
  }
  for (uint32_t from : plan.append) {
    auto record = ConvertRecord(generation, from, current);
    if (!record.ok()) return record.status();
    out.insert(out.end(), record->begin(), record->end());
  }
  out.push_back(dbf::kEndOfFile);
  // The header's count must take in the appends, or readers would not see them: 3 records and 1
  // append give 4. Replacements do not count.
  PutRecordCount(out.data(), current.count() + static_cast<uint32_t>(plan.append.size()));
  return out;
}

// Checks first, then makes a temporary name for the generation, then installs it. CD.CMP is not
// touched before InstallArchive, so an earlier return leaves the catalogue as it was.
Result<InstallReport> RestoreWholeGeneration(facilities::FileSystem& fs, const std::string& name,
                                             const InstallOptions& options) {
  auto parsed = ParseGenerationArgument(name);
  if (!parsed)
    return Status::InvalidInput("\"" + name + "\" is not the name of a generation (2026-12-26T07-05-21)");
  std::string path = HistoryPath(parsed->name);
  if (!fs.Exists(path)) return Status::NotFound(path + ": there is no such generation");
  Manifest manifest = ReadManifest(fs);
  std::optional<ManifestEntry> entry;
  // Without an entry the check gives kUnverified and the restore goes on; only kDamaged stops it
  // here.
  if (auto it = manifest.entries.find(parsed->name); it != manifest.entries.end()) entry = it->second;
  auto check = CheckFile(fs, path, entry);
  if (!check.ok()) return check.status();
  if (check.value() == FileCheck::kDamaged) {
    return Status::Corrupt(path + " is damaged: its checksum no longer holds; nothing was changed");
  }
  // The table itself is not used. Expanding it shows that the file is a catalogue, which matters
  // most for one the manifest could not vouch for.
  auto table = ReadCatalogue(fs, path);
  if (!table.ok()) return Status::Corrupt(table.status().message() + "; nothing was changed");

  std::string temp = std::string(store::archive::kArchiveName) + ".restore" + std::to_string(options.now);
  // A leftover under the same name would make the link fail.
  fs.Remove(temp).IgnoreError();
  // A link takes no second copy of the data and leaves the generation in the history. Whatever the
  // reason it fails, the bytes are copied instead.
  if (!fs.Link(path, temp).ok()) {
    auto bytes = fs.ReadAll(path);
    if (!bytes.ok()) return bytes.status();
    auto out = fs.Open(temp, facilities::OpenMode::kCreate);
    if (!out.ok()) return out.status();
    Status written = out.value()->WriteAt(0, bytes.value());
    // The copy is new data and is synced before it can take the place of CD.CMP.
    if (written.ok()) written = out.value()->Sync();
    out.value().reset();
    if (!written.ok()) {
      fs.Remove(temp).IgnoreError();
      return written;
    }
  }
  InstallOptions install = options;
  // The manifest's checksum is passed on only when the bytes were just found to match it; for an
  // unverified file it would describe other content.
  if (check.value() == FileCheck::kVerified) install.written = WrittenArchive{entry->crc, std::nullopt};
  auto report = InstallArchive(fs, temp, install);
  if (!report.ok()) fs.Remove(temp).IgnoreError();
  return report;
}

}  // namespace store::history
