/*
 * Lists, compares and restores the earlier generations of a catalogue folder. A command takes the
 * folder's lock into a local variable first, so the lock is held until the command returns, and
 * only then looks at the files. Archives of the history are read through one helper that checks
 * them against the manifest, and the current catalogue through another that falls back on CD.DBF;
 * the tables then go to the diff or to the restore plan. An empty return value means success, and
 * a Failure carries the message and the exit code. Listing may write counts back to the manifest
 * as a cache, and restoring replaces the catalogue itself.
 */
#include "app/history_commands.h"

#include <ostream>
#include <utility>

#include "app/exchange_command.h"
#include "app/folder_lock.h"
#include "app/usage.h"
#include "facilities/cp437.h"
#include "facilities/folder_lock.h"
#include "store/catalogue_names.h"
#include "store/history/catalogue_diff.h"
#include "store/history/catalogue_table.h"
#include "store/history/checksum.h"
#include "store/history/generations.h"
#include "store/history/manifest.h"
#include "store/history/restore_plan.h"

namespace app {

using facilities::Result;
using facilities::Status;
namespace history = store::history;

namespace {

// Cuts from the last ".CMP" on: "2026-12-26T07-05-21.CMP" gives "2026-12-26T07-05-21". A name
// without it comes back whole, since rfind then gives npos and substr takes everything.
std::string Stem(const std::string& name) { return name.substr(0, name.rfind(".CMP")); }

// "2026-12-26T07-05-21" as the moment it names, in UTC.
std::string Moment(const history::GenerationName& g) {
  // The pieces are cut at fixed places: the date is characters 0 to 9, the hours start at 11, the
  // minutes at 14 and the seconds at 17, giving "2026-12-26 07:05:21 UTC". A stem shorter than 17
  // characters would make substr throw, so this is for names that have the generation form. A
  // sequence above 0 is shown as well, for example " #2".
  std::string s = Stem(g.name);
  return s.substr(0, 10) + " " + s.substr(11, 2) + ":" + s.substr(14, 2) + ":" + s.substr(17, 2) + " UTC" +
         (g.sequence > 0 ? " #" + std::to_string(g.sequence) : "");
}

// Text with table values (code page 437) as UTF-8 for the terminal, line
// by line: the conversion shows control codes as glyphs, line ends too.
std::string Utf8Lines(std::string_view cp437) {
  std::string out;
  while (!cp437.empty()) {
    // On the last piece, when no line end follows, end is npos and substr takes all that is left.
    size_t end = cp437.find('\n');
    out += facilities::Cp437ToUtf8(cp437.substr(0, end));
    // Must come before remove_prefix: npos + 1 wraps round to 0, so nothing would be removed and
    // the loop would never end.
    if (end == std::string_view::npos) break;
    out += '\n';
    cp437.remove_prefix(end + 1);
  }
  return out;
}

// Makes a quoted JSON string of code page 437 text. The conversion comes first, so the escaping
// works on the UTF-8 bytes that are really written; callers pass table text as it is and must not
// convert it beforehand.
std::string JsonText(std::string_view cp437) {
  std::string text = facilities::Cp437ToUtf8(cp437);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // The cast matters where char is signed: bytes of a multi-byte UTF-8 character would be
      // negative there, count as less than 0x20 and be escaped one by one. They pass through
      // unchanged instead.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// An archive of the history checked against the manifest, then read.
Result<history::CatalogueTable> ReadChecked(facilities::FileSystem& fs, const history::Manifest& manifest,
                                            const std::string& manifest_name, const std::string& path) {
  // Stays empty when the manifest has no entry for the file; CheckFile is called all the same and
  // judges the file without one.
  std::optional<history::ManifestEntry> entry;
  if (auto it = manifest.entries.find(manifest_name); it != manifest.entries.end()) entry = it->second;
  auto check = history::CheckFile(fs, path, entry);
  if (!check.ok()) return check.status();
  // Damage is the one verdict that stops here. With any other the archive goes on to be read, and
  // the reader may still refuse it below.
  if (check.value() == history::FileCheck::kDamaged) {
    return Status::Corrupt(path +
                           " is damaged: its bytes changed after DISCOTEL wrote it (same size, time and"
                           " inode, another checksum)");
  }
  auto table = history::ReadCatalogue(fs, path);
  if (!table.ok())
    return Status::Corrupt(path + " is not an archive of a catalogue: " + table.status().message());
  return table;
}

// The catalogue as it is now: CD.CMP checked and expanded, or, after a run
// cut short, CD.DBF.
Result<history::CatalogueTable> CurrentTable(facilities::FileSystem& fs, const std::string& folder,
                                             std::ostream& err) {
  // Recovery runs before the look for CD.CMP, so the tests below see the folder as recovery leaves
  // it.
  if (std::string note = history::RecoverArchive(fs); !note.empty()) err << "discotel: " << note << "\n";
  // CD.CMP wins when both files are there: once it exists, a failure to check or read it is
  // returned and CD.DBF is not tried in its place.
  if (fs.ExistsAnyCase(store::kArchiveFile)) {
    auto checked = history::CheckCurrentArchive(fs);
    if (!checked.ok()) return checked.status();
    auto table = history::ReadCatalogue(fs, fs.Resolve(store::kArchiveFile));
    if (!table.ok()) return history::DamagedArchive(fs, table.status().message());
    return table;
  }
  if (fs.ExistsAnyCase(store::kCatalogueFile)) {
    auto bytes = fs.ReadAll(fs.Resolve(store::kCatalogueFile));
    if (!bytes.ok()) return bytes.status();
    return history::CatalogueTable::FromTableBytes(std::move(bytes).value());
  }
  return Status::NotFound("there is no catalogue in " + folder + " (neither CD.CMP nor CD.DBF)");
}

// The generation a command line names, as a file of CD.HISTORY.
Result<std::string> FindGeneration(facilities::FileSystem& fs, const std::string& argument) {
  // Two failures are kept apart: a text that cannot be a generation's name is InvalidInput, which
  // FailureOf turns into the usage exit code, while a well-formed name with no file is NotFound.
  // The result is the bare file name, so callers add the folder with HistoryPath.
  auto parsed = history::ParseGenerationArgument(argument);
  if (!parsed) {
    return Status::InvalidInput("\"" + argument +
                                "\" is not the name of a generation: it reads like 2026-12-26T07-05-21, as"
                                " `discotel history` lists them");
  }
  if (!fs.Exists(history::HistoryPath(parsed->name))) {
    return Status::NotFound("there is no generation " + Stem(parsed->name) + " in " +
                            std::string(history::kHistoryFolder) + "; `discotel history` lists them");
  }
  return parsed->name;
}

Failure FailureOf(const Status& status) {
  return Failure{status.message(), status.kind() == Status::Kind::kInvalidInput ? kExitUsage : kExitDataKept};
}

// One row of the list, in one of three states: not readable, where problem says why; readable but
// not compared, where counts.cds alone is meaningful; or both, where all the counts hold.
struct Summary {
  bool readable = false;
  std::string problem;
  history::GenerationSummary counts;
  bool compared = false;  // the one after it could be read
};

}  // namespace

std::optional<Failure> ListHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err) {
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(request.folder, lock)) return failed;
  auto fs = facilities::NewPosixFileSystem(request.folder);
  if (std::string note = history::RecoverArchive(*fs); !note.empty()) err << "discotel: " << note << "\n";
  auto folder = fs->Identify(std::string(history::kHistoryFolder));
  // A folder that cannot be identified is let through here and left to ListGenerations; this stop
  // is for a plain file standing under the folder's name.
  if (folder.ok() && !folder->is_folder) {
    return Failure{
        std::string(history::kHistoryFolder) + " in " + request.folder +
        " is a file, not the history's folder: no earlier catalogue is kept until it is moved away"};
  }
  auto generations = history::ListGenerations(*fs);
  if (!generations.ok())
    return Failure{"could not list " + std::string(history::kHistoryFolder) + ": " +
                   generations.status().message()};
  std::string note;
  history::Manifest manifest = history::ReadManifest(*fs, &note);
  if (!note.empty()) err << "discotel: " << note << "\n";

  // Each archive's checksum as it is now: a cached summary holds while
  // both its generation and the archive after it are the ones it counted.
  const size_t n = generations->size();
  // One slot more than there are generations: index n stands for the current CD.CMP. The catalogue
  // after generation k is therefore at k + 1, for the newest generation too.
  std::vector<std::optional<uint32_t>> crcs(n + 1);
  std::vector<std::string> paths(n + 1), names(n + 1);
  for (size_t i = 0; i < n; ++i) {
    names[i] = (*generations)[i].name;
    paths[i] = history::HistoryPath(names[i]);
  }
  names[n] = std::string(store::kArchiveFile);
  paths[n] = fs->Resolve(store::kArchiveFile);
  for (size_t i = 0; i <= n; ++i) {
    // A file that is missing or cannot be read keeps an empty checksum, and an empty checksum
    // matches no cached summary. With just CD.DBF in the folder, slot n is empty, so the newest
    // generation is compared afresh and its counts are not cached.
    if (!fs->Exists(paths[i])) continue;
    auto crc = history::FileCrc32c(*fs, paths[i]);
    if (crc.ok()) crcs[i] = *crc;
  }
  // Filled when index n is first asked for. If the newest generation's cached summary holds, the
  // current catalogue is not expanded at all.
  std::optional<Result<history::CatalogueTable>> current;
  auto read = [&](size_t i) -> Result<history::CatalogueTable> {
    if (i == n) {
      if (!current) current = CurrentTable(*fs, request.folder, err);
      return *current;
    }
    return ReadChecked(*fs, manifest, names[i], paths[i]);
  };

  std::vector<Summary> summaries(n);
  bool manifest_changed = false;
  std::optional<Result<history::CatalogueTable>> after;  // the table of i + 1
  // Goes from newest to oldest, so that a table just read serves as the later side for the next
  // older generation. With three generations, say 2 is cached and 1 and 0 are not: step 2 reads
  // nothing, step 1 reads tables 1 and 2, and step 0 reads just its own and reuses table 1. The
  // test before the decrement keeps the unsigned k from passing below 0, and with n = 0 the body
  // never runs.
  for (size_t k = n; k-- > 0;) {
    Summary& sum = summaries[k];
    auto entry = manifest.entries.find(names[k]);
    // The bytes on disk are the ones the manifest recorded. Without this, neither are cached
    // counts used nor new ones stored.
    const bool verified = entry != manifest.entries.end() && crcs[k] && entry->second.crc == *crcs[k] &&
                          fs->Identify(paths[k]).ok();
    if (verified && entry->second.summary && crcs[k + 1] && entry->second.summary->against == *crcs[k + 1]) {
      sum.readable = true;
      sum.compared = true;
      sum.counts = *entry->second.summary;
      // This table was not read, so what after holds belongs to a later generation; left there,
      // the next step would compare with the wrong catalogue.
      after.reset();
      continue;
    }
    auto table = read(k);
    if (!table.ok()) {
      sum.problem = table.status().message();
      // The failure is passed on as the later side, so the next older generation is shown with its
      // CD count but without a comparison, and the bad archive is not read twice.
      after.emplace(table.status());
      continue;
    }
    sum.readable = true;
    sum.counts.cds = table->CdCount();
    // Empty at the first step and after a cached one; otherwise the step before has left the table
    // or its failure here.
    if (!after) after.emplace(read(k + 1));
    if (after->ok()) {
      history::CatalogueDiff diff = history::DiffCatalogues(*table, after->value());
      sum.compared = true;
      sum.counts.added = static_cast<uint32_t>(diff.added.size());
      sum.counts.removed = static_cast<uint32_t>(diff.removed.size());
      sum.counts.changed = static_cast<uint32_t>(diff.changed.size());
      // Counts are cached just when both checksums are known, since the summary is tied to the
      // later archive by its checksum in against.
      if (verified && crcs[k + 1]) {
        sum.counts.against = *crcs[k + 1];
        entry->second.summary = sum.counts;
        manifest_changed = true;
      }
    }
    // Moved last, because the diff above still needs the table.
    after.emplace(std::move(table));
  }
  if (manifest_changed)
    history::WriteManifest(*fs, manifest).IgnoreError();  // a cache: a failure costs time only

  if (request.format == "json") {
    out << "[";
    for (size_t k = n; k-- > 0;) {
      const Summary& sum = summaries[k];
      // The first object printed is the newest, k = n - 1, so that one goes without a comma.
      out << (k + 1 == n ? "\n" : ",\n") << "  {\"generation\": " << JsonText(Stem(names[k]))
          << ", \"time\": " << JsonText(Moment((*generations)[k]));
      if (sum.readable) {
        out << ", \"cds\": " << sum.counts.cds;
        if (sum.compared) {
          out << ", \"added\": " << sum.counts.added << ", \"removed\": " << sum.counts.removed
              << ", \"changed\": " << sum.counts.changed;
        }
      } else {
        out << ", \"problem\": " << JsonText(sum.problem);
      }
      out << "}";
    }
    out << (n > 0 ? "\n]\n" : "]\n");
  } else if (n == 0) {
    out << "No earlier catalogue is kept in " << history::kHistoryFolder << " yet.\n";
  } else {
    out << "Generation            Time                        CDs   Then added  removed  changed\n";
    for (size_t k = n; k-- > 0;) {
      const Summary& sum = summaries[k];
      char line[160];
      std::string moment = Moment((*generations)[k]);
      if (!sum.readable) {
        // A message has no bounded length, so it goes straight to the stream and not through the
        // fixed buffer.
        out << Stem(names[k]) << "   " << moment << "   cannot be read: " << Utf8Lines(sum.problem) << "\n";
        continue;
      }
      if (sum.compared) {
        std::snprintf(line, sizeof line, "%-21s %-26s %6u   %10u %8u %8u\n", Stem(names[k]).c_str(),
                      moment.c_str(), sum.counts.cds, sum.counts.added, sum.counts.removed,
                      sum.counts.changed);
      } else {
        std::snprintf(line, sizeof line, "%-21s %-26s %6u   (the catalogue after it cannot be read)\n",
                      Stem(names[k]).c_str(), moment.c_str(), sum.counts.cds);
      }
      out << line;
    }
    out << "\"Then\": what the catalogue after it (the next generation, or the current one) added, removed"
           " and changed.\n";
  }
  out.flush();
  return std::nullopt;
}

namespace {

// The result stays in code page 437; the caller converts the whole text at once. A CD without a
// catalogue number shows "-" here, while the JSON form keeps the empty string.
std::string Named(const history::CdName& cd) {
  return (cd.catalog.empty() ? std::string("-") : cd.catalog) + "  " + cd.artist + " / " + cd.title;
}

std::string CdJson(const history::CdName& cd) {
  return "{\"catalog\": " + JsonText(cd.catalog) + ", \"artist\": " + JsonText(cd.artist) +
         ", \"title\": " + JsonText(cd.title) + "}";
}

}  // namespace

std::optional<Failure> DiffHistory(const HistoryRequest& request, std::ostream& out, std::ostream& err) {
  if (request.generations.size() > 2)
    return Failure{"history diff takes at most two generations", kExitUsage};
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(request.folder, lock)) return failed;
  auto fs = facilities::NewPosixFileSystem(request.folder);
  history::Manifest manifest = history::ReadManifest(*fs);

  // Each side: a generation's name, or the current catalogue ("current").
  std::vector<std::string> sides = request.generations;
  // With no name given, the newest generation is compared with the current catalogue; with one,
  // that generation is. Two are taken in the order given, the first as the "from" side. The list
  // runs from oldest to newest, so back() is the newest.
  if (sides.empty()) {
    auto generations = history::ListGenerations(*fs);
    if (!generations.ok()) return Failure{generations.status().message()};
    if (generations->empty()) {
      return Failure{"there is no earlier catalogue in " + std::string(history::kHistoryFolder) +
                     " to compare with"};
    }
    sides.push_back(generations->back().name);
  }
  if (sides.size() == 1) sides.push_back("current");
  std::vector<history::CatalogueTable> tables;
  std::vector<std::string> shown;
  for (const std::string& side : sides) {
    std::optional<Result<history::CatalogueTable>> table;
    // These two words are taken before any parsing as a generation's name, and may stand on either
    // side.
    if (side == "current" || side == "CD.CMP") {
      table.emplace(CurrentTable(*fs, request.folder, err));
      shown.push_back("the current catalogue");
    } else {
      auto name = FindGeneration(*fs, side);
      if (!name.ok()) return FailureOf(name.status());
      table.emplace(ReadChecked(*fs, manifest, *name, history::HistoryPath(*name)));
      shown.push_back("generation " + Stem(*name));
    }
    // The first side that fails ends the command, before anything has gone to the output.
    if (!table->ok()) return FailureOf(table->status());
    tables.push_back(std::move(*table).value());
  }
  history::CatalogueDiff diff = history::DiffCatalogues(tables[0], tables[1]);

  std::string text;
  if (request.format == "json") {
    // JsonText converts each value itself, so this branch must not pass through Utf8Lines, which
    // would convert the text a second time.
    text = "{\"from\": " + JsonText(shown[0]) + ", \"to\": " + JsonText(shown[1]) + ",\n \"removed\": [";
    for (size_t i = 0; i < diff.removed.size(); ++i) text += (i ? ",\n  " : "\n  ") + CdJson(diff.removed[i]);
    text += "],\n \"added\": [";
    for (size_t i = 0; i < diff.added.size(); ++i) text += (i ? ",\n  " : "\n  ") + CdJson(diff.added[i]);
    text += "],\n \"changed\": [";
    for (size_t i = 0; i < diff.changed.size(); ++i) {
      const history::ChangedCd& cd = diff.changed[i];
      text += (i ? ",\n  " : "\n  ") + std::string("{\"cd\": ") + CdJson(cd.old_cd) + ", \"fields\": [";
      for (size_t f = 0; f < cd.fields.size(); ++f) {
        text += (f ? ", " : "") + std::string("{\"field\": ") + JsonText(cd.fields[f].field) +
                ", \"old\": " + JsonText(cd.fields[f].old_value) +
                ", \"new\": " + JsonText(cd.fields[f].new_value) + "}";
      }
      text += "]}";
    }
    text += "],\n \"unchanged\": " + std::to_string(diff.unchanged) + "}\n";
  } else {
    // Table text is code page 437; the terminal reads UTF-8.
    std::string table_text =
        "From " + shown[0] + " to " + shown[1] + ": " + std::to_string(diff.removed.size()) + " removed, " +
        std::to_string(diff.added.size()) + " added, " + std::to_string(diff.changed.size()) + " changed, " +
        std::to_string(diff.unchanged) + " the same.\n";
    for (const history::CdName& cd : diff.removed) table_text += "- " + Named(cd) + "\n";
    for (const history::CdName& cd : diff.added) table_text += "+ " + Named(cd) + "\n";
    for (const history::ChangedCd& cd : diff.changed) {
      // A changed CD goes under its old name; if the artist or title itself changed, the field
      // lines below show the new one.
      table_text += "~ " + Named(cd.old_cd) + "\n";
      for (const history::FieldChange& f : cd.fields) {
        table_text += "    " + f.field + ": \"" + f.old_value + "\" -> \"" + f.new_value + "\"\n";
      }
    }
    text = Utf8Lines(table_text);
  }
  out << text;
  out.flush();
  // Tested after the flush, since a failed write of buffered text may not show before it.
  if (!out) return Failure{"could not write the difference to the standard output"};
  return std::nullopt;
}

std::optional<Failure> RestoreGeneration(const HistoryRequest& request, std::ostream& out,
                                         std::ostream& err) {
  if (request.generations.size() != 1) return Failure{"restore takes one generation", kExitUsage};
  if (request.only_removed && !request.catalog.empty()) {
    return Failure{"restore takes --only removed or --catalog N, not both", kExitUsage};
  }
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(request.folder, lock)) return failed;
  auto fs = facilities::NewPosixFileSystem(request.folder);
  auto name = FindGeneration(*fs, request.generations[0]);
  if (!name.ok()) return FailureOf(name.status());
  // has_current below looks for CD.CMP alone, so without this stop a whole restore would go ahead
  // as if the folder held no catalogue, though CD.DBF has one.
  if (!fs->ExistsAnyCase(store::kArchiveFile) && fs->ExistsAnyCase(store::kCatalogueFile)) {
    return Failure{
        fs->Resolve(store::kCatalogueFile) +
        " holds the catalogue of a run that was cut short, not yet packed: start DISCOTEL and leave"
        " it, which keeps it, then restore. Nothing was changed."};
  }
  history::Manifest manifest = history::ReadManifest(*fs);
  // The generation is read and checked before anything is written, so a damaged one ends the
  // command with the catalogue untouched.
  auto generation = ReadChecked(*fs, manifest, *name, history::HistoryPath(*name));
  if (!generation.ok()) return Failure{generation.status().message() + "\nNothing was changed."};
  history::CatalogueTable current;
  bool has_current = fs->ExistsAnyCase(store::kArchiveFile);
  // Neither option was given: the generation replaces the catalogue. A partial restore merges CDs
  // into the current table instead, so it needs one that can be read.
  const bool whole = !request.only_removed && request.catalog.empty();
  if (has_current) {
    auto read = CurrentTable(*fs, request.folder, err);
    if (read.ok()) {
      current = std::move(read).value();
    } else if (whole && read.status().kind() == Status::Kind::kCorrupt) {
      // What the report of a damaged CD.CMP tells the user to do: the
      // generation replaces it, and the damaged file is kept in turn.
      err << "discotel: " << read.status().message() << "\n";
      // From here on the damaged archive counts as no current catalogue: no plan is worked out
      // against it, and the test for "changes nothing" is passed over.
      has_current = false;
    } else {
      return Failure{read.status().message() + "\nNothing was changed."};
    }
  } else if (request.only_removed || !request.catalog.empty()) {
    return Failure{"there is no catalogue in " + request.folder +
                   " to bring CDs back into; `discotel restore " + Stem(*name) +
                   "` brings the whole generation back"};
  }

  history::RestoreRequest wanted;
  wanted.generation = *name;
  wanted.scope = request.only_removed       ? history::RestoreScope::kOnlyRemoved
                 : !request.catalog.empty() ? history::RestoreScope::kCatalog
                                            : history::RestoreScope::kWhole;
  wanted.catalog = request.catalog;
  // Without a current table there is nothing to compare with, so the plan is an empty one. Just a
  // whole restore gets this far in that case, as the partial ones have returned above.
  auto plan = has_current ? history::PlanRestore(*generation, current, wanted)
                          : Result<history::RestorePlan>(history::RestorePlan{wanted, {}, {}, {}});
  if (!plan.ok()) return Failure{plan.status().message() + "; nothing was changed"};
  // The plan is asked whether it changes anything only when it was made against a real table; an
  // empty plan standing in for a missing or damaged catalogue must not stop the restore.
  if (request.dry_run || (has_current && plan->changes_nothing())) {
    out << Utf8Lines(plan->Summary());
    if (!request.dry_run) out << "Nothing was changed.\n";
    out.flush();
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  if (wanted.scope == history::RestoreScope::kWhole) {
    // A copy of the generation's own table bytes, not a merge; generation is still needed for the
    // CD count in the closing message.
    bytes = generation->bytes();
  } else {
    auto applied = history::ApplyRestorePlan(*plan, *generation, current);
    if (!applied.ok()) return Failure{applied.status().message() + "; nothing was changed"};
    bytes = std::move(applied).value();
  }

  CatalogueCopy catalogue(request.folder);
  // Replace hands over the new table and Save follows; a failure of either ends the command before
  // any success is reported.
  if (auto failed = catalogue.Replace(std::move(bytes))) return failed;
  std::string warning;
  if (auto failed = catalogue.Save(warning, "Nothing was restored")) return failed;
  // Save can succeed and still leave a warning, so this goes to err and the restore is reported as
  // done.
  if (!warning.empty()) err << "discotel: " << warning;
  std::string summary = plan->Summary();
  // The plan's own summary is dropped here, since after a missing or damaged catalogue the plan is
  // empty and would not describe what was done.
  if (wanted.scope == history::RestoreScope::kWhole) {
    summary = "The catalogue is now generation " + Stem(*name) + " (" +
              std::to_string(generation->CdCount()) + " CDs).\n";
  } else if (summary.rfind("From generation", 0) == 0) {
    // Drops the capital F and puts "Restored f" in its place: "From generation ..." becomes
    // "Restored from generation ...". Any other summary is printed as it is.
    summary = "Restored f" + summary.substr(1);
  }
  out << Utf8Lines(summary);
  // Set when the replaced catalogue was kept as a generation; otherwise there is no name to offer
  // for undoing the restore, and the sentence is left out.
  if (catalogue.generation()) {
    out << "The catalogue before the restore is kept as generation " << Stem(*catalogue.generation())
        << "; `discotel restore " << Stem(*catalogue.generation()) << "` undoes the restore.\n";
  }
  out.flush();
  return std::nullopt;
}

}  // namespace app
