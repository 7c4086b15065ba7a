#include "app/exchange_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/catalogue_files.h"
#include "app/folder_lock.h"
#include "app/history_commands.h"
#include "app/usage.h"
#include "exchange/catalogue_text.h"
#include "exchange/csv.h"
#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"
#include "exchange/musicbrainz.h"
#include "exchange/stats.h"
#include "exchange/xlsx_export.h"
#include "facilities/clock.h"
#include "facilities/cp437.h"
#include "facilities/disc_toc.h"
#include "facilities/file_system.h"
#include "facilities/http_client.h"
#include "facilities/input_stream.h"
#include "records/add.h"
#include "records/chooser.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"
#include "store/format/table_header.h"
#include "store/format/trim.h"
#include "store/report_order.h"

namespace app {

using facilities::Result;
using facilities::Status;

namespace {

// A path given on the command line, as seen from the catalogue folder.
std::filesystem::path InFolder(const std::string& folder, const std::string& path) {
  std::filesystem::path p(path);
  return p.is_absolute() ? p : std::filesystem::path(folder) / p;
}

// The file an export is to be written to, refused before anything is read
// when it is a file of the catalogue or its folder is missing or cannot be
// written, the folder named, not the file the export is first written to.
std::optional<Failure> CheckOutputFile(const std::string& folder, const std::filesystem::path& path) {
  const std::filesystem::path parent =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string name = path.filename().string();
  const std::string upper = facilities::UpperCase(name);
  std::error_code ignored;
  if (std::filesystem::equivalent(parent, folder, ignored) &&
      (upper == store::kArchiveFile || upper == store::kCatalogueFile || upper == store::kStructureFile ||
       (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".NTX") == 0))) {
    return Failure{"will not write the export over " + name + ", a file of the catalogue"};
  }
  if (name.empty() || name == "." || name == "..") return Failure{path.string() + " is not a file name"};
  const std::string cannot = "cannot write " + path.string() + ": ";
  const std::string shown = facilities::FolderPath(parent.string());
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0) {
    if (errno == ENOENT) return Failure{cannot + "the folder " + shown + " does not exist"};
    return Failure{cannot + "the folder " + shown + " cannot be reached (" + std::strerror(errno) + ")"};
  }
  if (!S_ISDIR(st.st_mode)) return Failure{cannot + shown + " is not a folder"};
  if (::access(parent.c_str(), W_OK | X_OK) != 0) {
    return Failure{cannot + "the folder " + shown + " cannot be written (" + std::strerror(errno) + ")"};
  }
  if (std::filesystem::is_directory(path, ignored)) return Failure{cannot + "it is a folder"};
  return std::nullopt;
}

// A failure to write the export into `path`, whole or not at all.
Failure NotWritten(const std::filesystem::path& path, const Status& s) {
  const std::string name = path.filename().string();
  // The message names the file the export is first written to beside
  // `path` ("cds.csv.tmp123-0: ..."); the user knows only `path`.
  std::string why = s.message();
  if (why.rfind(name + ".tmp", 0) == 0 && why.find(": ") != std::string::npos)
    why.erase(0, why.find(": ") + 2);
  return Failure{"could not write " + path.string() + ": " + why};
}

struct Options {
  std::string folder = ".";
  std::string format;
  std::string order = "record";
  std::string output;
  std::string input;
  bool dry_run = false;
  std::vector<std::string> words;
  std::vector<std::string> fields;
  std::string catalog;
};

// The spreadsheet of the table in `order` written to the file `path`
// whole or not at all: under a temporary name beside it, renamed into
// place once complete, and removed when anything fails.
std::optional<Failure> WriteSpreadsheet(const std::filesystem::path& path, store::DbfTable& table,
                                        const store::ReportOrder& order) {
  const std::filesystem::path parent =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string name = path.filename().string();
  auto files = facilities::NewPosixFileSystem(parent.string());
  auto file = facilities::AtomicFile::Create(*files, name);
  Status s = file.ok() ? exchange::ExportCatalogueXlsx(table, order, (parent / (*file)->temp_name()).string())
                       : file.status();
  if (s.ok()) s = (*file)->Commit();
  if (s.ok()) return std::nullopt;
  return NotWritten(path, s);
}

// The spreadsheet written to the standard output, asked for with -o -: made
// in a temporary file, which is then copied out and removed.
std::optional<Failure> CopySpreadsheet(store::DbfTable& table, const store::ReportOrder& order,
                                       std::ostream& out) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return Failure{"no folder for temporary files: " + error.message()};
  auto files = facilities::NewPosixFileSystem(temporary.string());
  auto file = facilities::AtomicFile::Create(*files, "discotel-export.xlsx");
  if (!file.ok())
    return Failure{"could not make a temporary file in " + temporary.string() + ": " +
                   file.status().message()};
  Status s = exchange::ExportCatalogueXlsx(table, order, (temporary / (*file)->temp_name()).string());
  auto bytes = s.ok() ? files->ReadAll((*file)->temp_name()) : Result<std::vector<uint8_t>>(s);
  if (!bytes.ok()) return Failure{"could not write the spreadsheet: " + bytes.status().message()};
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  out.flush();
  if (!out) return Failure{"could not write the export to the standard output"};
  return std::nullopt;
}

std::optional<Failure> Export(const Options& options, std::ostream& out) {
  const store::ReportOrder* order = store::FindReportOrder(options.order);
  const bool spreadsheet = options.format == "xlsx";
  if (spreadsheet && options.output.empty()) {
    return Failure{
        "export: an xlsx export is a binary file: name it with -o FILE (or give -o - to have it on"
        " the standard output)",
        kExitUsage};
  }
  const bool to_file = !options.output.empty() && options.output != "-";
  if (to_file) {
    if (auto refused = CheckOutputFile(options.folder, InFolder(options.folder, options.output)))
      return refused;
  }
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(options.folder, lock)) return failed;
  // A folder with no catalogue yet exports an empty one made in memory from
  // the structure table: the header row alone, a template to fill in.
  CatalogueReader catalogue(options.folder);
  if (auto failed = catalogue.Open(true)) return failed;
  if (spreadsheet && options.output == "-") return CopySpreadsheet(catalogue.table(), *order, out);
  if (spreadsheet) {
    return WriteSpreadsheet(InFolder(options.folder, options.output), catalogue.table(), *order);
  }
  // Written as it comes, whole or not at all: the text is never held whole.
  const std::filesystem::path path =
      to_file ? InFolder(options.folder, options.output) : std::filesystem::path();
  std::unique_ptr<facilities::FileSystem> output_folder;
  std::unique_ptr<facilities::AtomicFile> file;
  if (to_file) {
    output_folder =
        facilities::NewPosixFileSystem(path.parent_path().empty() ? "." : path.parent_path().string());
    auto opened = facilities::AtomicFile::Create(*output_folder, path.filename().string());
    if (!opened.ok()) return NotWritten(path, opened.status());
    file = std::move(opened).value();
  }
  Status written;
  auto sink = [&](std::string_view text) {
    if (file) {
      written = file->Append(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } else {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      if (!out) written = Status::IoError("the standard output");
    }
    return written;
  };
  Status s = exchange::ExportCatalogue(
      catalogue.table(), *order,
      options.format == "json" ? exchange::ExportFormat::kJson : exchange::ExportFormat::kCsv, sink);
  if (!written.ok()) {
    if (file) return NotWritten(path, written);
    return Failure{"could not write the export to the standard output"};
  }
  if (!s.ok()) return Failure{"could not export the catalogue: " + s.message()};
  if (file) {
    Status committed = file->Commit();
    if (!committed.ok()) return NotWritten(path, committed);
    return std::nullopt;
  }
  out.flush();
  if (!out) return Failure{"could not write the export to the standard output"};
  return std::nullopt;
}

std::optional<Failure> Stats(const Options& options, std::ostream& out) {
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(options.folder, lock)) return failed;
  // Each record counted as it comes: only the groups are held.
  exchange::FigureCounter counter;
  store::TableStream stream([&](const store::TableHeader& header) { return counter.Start(header.fields); },
                            [&](uint32_t, std::span<const uint8_t> record) {
                              counter.Add(record);
                              return Status::Ok();
                            });
  if (auto failed = ReadCatalogue(options.folder, stream)) return failed;
  const exchange::CatalogueFigures figures = counter.Counted();
  out << (options.format == "json" ? exchange::FiguresJson(figures) : exchange::FiguresText(figures));
  out.flush();
  return std::nullopt;
}

// A number with its thousands parted by commas: "1,204".
std::string GroupedNumber(size_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// "3:05" for a song time of 3.05; empty for none.
std::string SongTimeText(double minsec) {
  const long long hundredths = std::llround(minsec * 100);
  if (hundredths <= 0) return "";
  const std::string seconds = std::to_string(hundredths % 100);
  return std::to_string(hundredths / 100) + ":" + (seconds.size() < 2 ? "0" : "") + seconds;
}

// CP437 text cut to `columns` characters, as UTF-8.
std::string CutToWidth(std::string cp437, int columns) {
  if (cp437.size() > static_cast<size_t>(std::max(columns, 1)))
    cp437.resize(static_cast<size_t>(std::max(columns, 1)));
  return facilities::Cp437ToUtf8(cp437);
}

// "7" for "7", {7, 9} for "7-9"; nothing for anything else.
std::optional<exchange::CatalogRange> ReadCatalogRange(const std::string& text) {
  auto number = [](std::string_view digits) -> std::optional<double> {
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    return std::stod(std::string(digits));
  };
  const size_t dash = text.find('-');
  auto first = number(std::string_view(text).substr(0, dash));
  auto last = dash == std::string::npos ? first : number(std::string_view(text).substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return exchange::CatalogRange{*first, *last};
}

// The text form: a line for each CD (its catalog number, artist and title)
// and one under it for each song that holds a word.
class FoundText {
 public:
  FoundText(store::DbfTable& table, int columns) : table_(table), columns_(columns) {}

  facilities::Status Add(const exchange::FoundRecord& found, std::string& out) {
    auto catalog = table_.Get(store::kCatalogField);
    auto artist = table_.Get(store::kArtistField);
    auto title = table_.Get(store::kTitleField);
    if (!catalog.ok()) return catalog.status();
    if (!artist.ok()) return artist.status();
    if (!title.ok()) return title.status();
    std::string number = exchange::NumberText(std::get<double>(*catalog), 0);
    if (number.size() < 6) number.insert(0, 6 - number.size(), ' ');
    out += CutToWidth(
        number + "  " + records::ChooserRow(std::get<std::string>(*artist), std::get<std::string>(*title)),
        columns_);
    out += '\n';
    for (int slot : found.songs) {
      auto song = table_.Get(store::SongField(slot));
      if (!song.ok()) return song.status();
      auto time = table_.Get(store::MinSecField(slot));
      const std::string shown = time.ok() ? SongTimeText(std::get<double>(*time)) : "";
      out += CutToWidth("  song " + std::to_string(slot) + ": " +
                            std::string(store::TrimRight(std::get<std::string>(*song))) +
                            (shown.empty() ? "" : " (" + shown + ")"),
                        columns_);
      out += '\n';
    }
    return facilities::Status::Ok();
  }

 private:
  store::DbfTable& table_;
  int columns_;
};

// Exit statuses of find beside those every subcommand has.
constexpr int kExitNothingFound = 1;

// The catalogue of the folder fed to `finder` as it is read: CD.CMP
// expanded a piece at a time, or, where a run was cut short, CD.DBF.
std::optional<Failure> FeedCatalogue(const std::string& folder, exchange::RecordFinder& finder) {
  auto disk = facilities::NewPosixFileSystem(folder);
  const bool archived = disk->ExistsAnyCase(store::kArchiveFile);
  if (!archived && !disk->ExistsAnyCase(store::kCatalogueFile)) {
    return Failure{"there is no catalogue in " + folder + " (neither " + store::kArchiveFile + " nor " +
                   store::kCatalogueFile + ")"};
  }
  const std::string name = disk->Resolve(archived ? store::kArchiveFile : store::kCatalogueFile);
  auto file = disk->Open(name, facilities::OpenMode::kRead);
  if (!file.ok()) return Failure{"could not read " + name + ": " + file.status().message()};
  uint64_t offset = 0;
  Status read_failed;
  auto read = [&](std::span<uint8_t> out) -> size_t {
    size_t got = 0;
    read_failed = (*file)->ReadAt(offset, out, &got);
    if (!read_failed.ok()) return 0;
    offset += got;
    return got;
  };
  Status fed;
  if (archived) {
    Status s = ExpandInto(read, [&finder](std::span<const uint8_t> bytes) { return finder.Feed(bytes); });
    if (s.ok() && !read_failed.ok()) s = read_failed;
    if (s.ok()) s = finder.Finish();
    if (!s.ok()) {
      if (s.kind() == Status::Kind::kInvalidInput) return Failure{s.message(), kExitUsage};
      return Failure{"could not expand " + name + ": " + s.message() + "\nNothing was changed: " + name +
                     " is kept as it was."};
    }
    return std::nullopt;
  }
  std::vector<uint8_t> block(size_t{1} << 20);
  for (;;) {
    const size_t got = read(block);
    if (!read_failed.ok()) return Failure{"could not read " + name + ": " + read_failed.message()};
    if (got == 0) break;
    fed = finder.Feed(std::span(block).first(got));
    if (!fed.ok()) break;
  }
  if (fed.ok()) fed = finder.Finish();
  if (fed.kind() == Status::Kind::kInvalidInput) return Failure{fed.message(), kExitUsage};
  if (!fed.ok()) return Failure{"the catalogue cannot be read: " + fed.message()};
  return std::nullopt;
}

std::optional<Failure> Find(const Options& options, const OutputDevice& device, std::ostream& out,
                            std::ostream& err) {
  exchange::FindQuery query;
  query.words = options.words;
  if (!options.fields.empty()) {
    query.fields = 0;
    for (const std::string& name : options.fields) query.fields |= exchange::FindFieldNamed(name);
  }
  if (!options.catalog.empty()) query.catalog = ReadCatalogRange(options.catalog);
  if (query.words.empty() && !query.catalog) {
    return Failure{"find needs a word to look for, or --catalog (see discotel find --help)", kExitUsage};
  }
  Status checked = exchange::CheckQuery(query);
  if (!checked.ok()) return Failure{checked.message(), kExitUsage};

  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(options.folder, lock)) return failed;
  // Only what matched is kept, as a table of the CDs found: in memory
  // while it is small, else in a scratch file. Memory then holds the keys
  // of the artist order and little more.
  exchange::FoundTable found;
  Status kept;
  exchange::RecordFinder finder(query,
                                [&](const exchange::FoundRecord& record, std::span<const uint8_t> bytes) {
                                  kept = found.Add(finder.header_bytes(), record, bytes);
                                  return kept;
                                });
  finder.SetFieldRule(store::CatalogueFieldRule());
  auto failed = FeedCatalogue(options.folder, finder);
  if (!kept.ok()) return Failure{"could not keep the CDs found: " + kept.message()};
  if (failed) return failed;

  Status s = found.Open(finder.header_bytes());
  if (!s.ok()) return Failure{"could not read the catalogue: " + s.message()};
  store::DbfTable& table = found.table();
  // Record i of this table is the ith found.
  auto ordered = store::RecordsInOrder(table, *store::FindReportOrder("artist"));
  if (!ordered.ok()) return Failure{"could not read the catalogue: " + ordered.status().message()};

  std::optional<exchange::ExportWriter> writer;
  if (options.format == "csv" || options.format == "json") {
    writer.emplace(table,
                   options.format == "json" ? exchange::ExportFormat::kJson : exchange::ExportFormat::kCsv);
  }
  FoundText text(table, device.terminal ? device.columns : 80);
  std::string chunk;
  if (writer) writer->Begin(chunk);
  for (uint32_t recno : *ordered) {
    s = table.Goto(recno);
    if (s.ok()) s = writer ? writer->Add(chunk) : text.Add(found.Found(recno), chunk);
    if (!s.ok()) return Failure{"could not read the catalogue: " + s.message()};
    // Written as it goes, so that a long list holds little at a time.
    if (chunk.size() >= (size_t{1} << 16)) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  if (writer) writer->End(chunk);
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  out.flush();
  if (!out) return Failure{"could not write to the standard output"};
  if (device.terminal) {
    err << GroupedNumber(ordered->size()) << (ordered->size() == 1 ? " CD of " : " CDs of ")
        << GroupedNumber(finder.live()) << "\n";
  }
  if (ordered->empty()) return Failure{"", kExitNothingFound};
  return std::nullopt;
}

// The longest first line an import reads before it must have ended: far
// past any header row of column names, so that a file that is no CSV is
// refused before much of it is held.
constexpr size_t kLongestHeader = size_t{1} << 20;

// What the bad rows of an import (or its refused header row) say on the
// standard error.
Failure BadRows(const std::string& shown, const exchange::ImportSummary& summary, std::ostream& err) {
  err << "discotel: " << shown << ": " << summary.error_count
      << (summary.error_count == 1 ? " bad row" : " bad rows") << "; nothing was imported\n"
      << exchange::ErrorText(summary);
  return Failure{"", kExitDataKept};
}

// The CSV file (or standard input) of an import, read in large blocks: a
// big file is read in a few system calls, and only a block of it is held
// at a time. What no import can take is refused while it is read: a NUL
// byte, which no CSV text holds, and a first line that runs on and on.
class ImportInput {
 public:
  ImportInput(const Options& options)
      : from_stdin_(options.input == "-"), shown_(from_stdin_ ? "the standard input" : options.input) {
    if (!from_stdin_) path_ = InFolder(options.folder, options.input);
  }

  const std::string& shown() const { return shown_; }
  // What has been read and not yet handed on.
  const std::string& text() const { return text_; }

  std::optional<Failure> Open() {
    if (from_stdin_) {
      in_ = facilities::StandardInput();
      return std::nullopt;
    }
    auto file = facilities::OpenInputFile(path_.string());
    if (!file.ok()) return Failure{"cannot open " + shown_ + ": " + file.status().message()};
    in_ = std::move(file).value();
    return std::nullopt;
  }

  // Reads on until the header row has ended (its length, past its line
  // end) or the input has (nullopt when it is then shorter than a line).
  Result<std::optional<size_t>> ReadHeader() {
    while (true) {
      // After a spreadsheet's byte-order mark, which the import skips.
      const size_t mark = std::string_view(text_).substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
      const size_t end = exchange::FirstRowEnd(std::string_view(text_).substr(mark));
      if (end != std::string::npos) return std::optional<size_t>(mark + end);
      if (text_.size() > kLongestHeader) {
        return Status::InvalidInput(shown_ +
                                    " is not a CSV export: its first line, the header row of column"
                                    " names, runs on past " +
                                    std::to_string(kLongestHeader >> 20) +
                                    " MB. Nothing was imported; give the file DISCOTEL or Discogs exported.");
      }
      auto more = ReadBlock();
      if (!more.ok()) return more.status();
      if (!*more) return std::optional<size_t>();
    }
  }

  // The rest of the input into `import`, a block at a time after what was
  // read before: the input's failure, or Ok with the import's in `fed`.
  Status ReadRest(exchange::CsvImport& import, Status& fed) {
    while (true) {
      fed = import.Feed(text_);
      if (!fed.ok()) return Status::Ok();
      Forget();
      auto more = ReadBlock();
      if (!more.ok()) return more.status();
      if (!*more) return Status::Ok();
    }
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;

  // The text held is counted as lines and let go.
  void Forget() {
    if (text_.empty()) return;
    lines_before_ += exchange::LineAt(text_, text_.size()) - 1;
    // A CR LF cut between two blocks is one line end.
    ended_with_cr_ = text_.back() == '\r';
    text_.clear();
  }

  // One block more; false at the end of the input.
  Result<bool> ReadBlock() {
    const size_t had = text_.size();
    text_.resize(had + kBlock);
    size_t got = 0;
    const Status read = in_->Read(std::span(text_.data() + had, kBlock), &got);
    text_.resize(had + got);
    if (!read.ok()) return Status::IoError("could not read " + shown_);
    if (const void* nul = std::memchr(text_.data() + had, '\0', text_.size() - had)) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(nul) - text_.data());
      size_t line = lines_before_ + exchange::LineAt(text_, at);
      if (ended_with_cr_ && !text_.empty() && text_[0] == '\n') --line;
      return Status::InvalidInput(shown_ + " is not CSV text: it holds a NUL byte on line " +
                                  std::to_string(line) +
                                  ". Nothing was imported; give the CSV file DISCOTEL or Discogs exported,"
                                  " not a spreadsheet's own file or another binary one.");
    }
    return text_.size() > had;
  }

  const bool from_stdin_;
  const std::string shown_;
  std::filesystem::path path_;
  std::unique_ptr<facilities::InputStream> in_;
  std::string text_;
  size_t lines_before_ = 0;  // in the text let go
  bool ended_with_cr_ = false;
};

std::optional<Failure> Import(const Options& options, std::ostream& out, std::ostream& err) {
  ImportInput input(options);
  const std::string& shown = input.shown();
  if (auto failed = input.Open()) return failed;
  auto header = input.ReadHeader();
  if (!header.ok()) return Failure{header.status().message()};
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(options.folder, lock)) return failed;
  CatalogueCopy catalogue(options.folder);
  if (auto failed = catalogue.Load(true)) return failed;
  if (*header) {
    // A header row the catalogue cannot take is refused before the rest is read.
    auto checked =
        exchange::ImportCsv(std::string_view(input.text()).substr(0, **header), catalogue.table(), false, 1);
    if (!checked.ok()) return Failure{"could not import " + shown + ": " + checked.status().message()};
    if (!checked->ok()) return BadRows(shown, *checked, err);
  }
  // The rows are appended to the new table as they are read; with a bad
  // row it is dropped, and the catalogue is as it was.
  // The new CD.CMP is packed as the rows are written, each block's while
  // the next is read.
  if (!options.dry_run) catalogue.PackWhileWriting();
  exchange::CsvImport import(catalogue.table(), !options.dry_run, 0, exchange::CsvImport::kBlock,
                             [&catalogue] { catalogue.Grown(); });
  Status fed;
  Status read = input.ReadRest(import, fed);
  if (!read.ok()) return Failure{read.message()};
  auto summary = fed.ok() ? import.Finish() : Result<exchange::ImportSummary>(fed);
  if (!summary.ok()) return Failure{"could not import " + shown + ": " + summary.status().message()};
  if (!summary->ok()) return BadRows(shown, *summary, err);
  if (!options.dry_run && summary->cds > 0) {
    std::string warning;
    if (auto failed = catalogue.Save(warning)) return failed;
    // One line a warning, each a message of its own.
    std::istringstream lines(warning);
    for (std::string line; std::getline(lines, line);) err << "discotel: " << line << "\n";
  }
  out << exchange::SummaryText(*summary, options.dry_run);
  out.flush();
  return std::nullopt;
}

// ---- lookup: a CD from the disc, its barcode, or its artist and title ----

struct LookupOptions {
  std::optional<std::string> disc;  // the device; empty for the default drive
  std::string toc;
  std::string barcode;
  std::string artist;
  std::string title;
  std::optional<std::string> add;  // the candidate to add ("" with --offline)
  int candidate = 0;               // its number, 1-based; 0 lists them
  int medium = 0;                  // the disc of the release to add alone
  bool offline = false;
};

// Every lookup of a run goes through one polite client, so that lookups in
// a row (a test's, or a program's that runs several) keep one request a
// second between them too.
facilities::HttpClient& WebService() {
  static const auto transport = facilities::NewCurlHttpClient(
      {facilities::kDefaultHttpTimeout, facilities::kDefaultMaxBody,
       facilities::UserAgent(facilities::ContactFrom(std::getenv("DISCOTEL_CONTACT")))});
  static const auto ticker = facilities::NewSteadyTicker();
  static facilities::PoliteHttpClient polite(*transport, *ticker);
  return polite;
}

// "—" for what an answer left out.
std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

// One candidate in two lines: who and what, then the rest.
std::string CandidateText(int number, const exchange::Candidate& c) {
  std::string label = c.label;
  if (!c.catalog_number.empty()) label += (label.empty() ? "" : " ") + c.catalog_number;
  return std::to_string(number) + ". " + OrDash(c.artist) + ": " + OrDash(c.title) + "\n   " +
         OrDash(c.year) + ", " + OrDash(label) + ", " + OrDash(c.country) + ", " + OrDash(c.format) + ", " +
         std::to_string(c.songs) + (c.songs == 1 ? " song, " : " songs, ") +
         exchange::DurationText(c.total_ms) + "\n";
}

// The table of contents asked for: the disc in the drive, or the text.
Result<facilities::DiscToc> LookupToc(const LookupOptions& options) {
  if (!options.toc.empty()) return facilities::ParseTocText(options.toc);
  auto read = facilities::NewDiscReader()->Read(*options.disc);
  if (!read.ok()) {
    const std::string device = options.disc->empty() ? facilities::DefaultDiscDevice() : *options.disc;
    return Status::IoError("could not read the disc in " + device + ": " + read.status().message());
  }
  return read;
}

// The failure of a lookup: no release found is 1, the rest 2.
Failure LookupFailure(const Status& status) {
  return Failure{status.message(), status.kind() == Status::Kind::kNotFound ? kExitNoRelease : kExitDataKept};
}

// The candidates of a lookup, from the web service; `disc_id` is set for a
// disc.
Result<std::vector<exchange::Candidate>> FindCandidates(const LookupOptions& options,
                                                        const std::optional<facilities::DiscToc>& toc,
                                                        exchange::MusicBrainz& service, std::string& disc_id,
                                                        std::ostream& out) {
  if (toc) {
    auto id = facilities::DiscIdOf(*toc);
    if (!id.ok()) return id.status();
    disc_id = *id;
    if (!options.add) out << "disc ID " << disc_id << " (" << toc->tracks() << " tracks)\n";
    return service.LookUpDiscId(disc_id);
  }
  if (!options.barcode.empty()) return service.SearchBarcode(options.barcode);
  return service.SearchRelease(options.artist, options.title);
}

// The fields of the CD to add, numbered `catalog`: from the table of
// contents alone, or from candidate `options.add` of the web service.
Result<exchange::CdFields> LookedUpCd(const LookupOptions& options,
                                      const std::optional<facilities::DiscToc>& toc, double catalog,
                                      std::ostream& out) {
  if (options.offline) return exchange::CdFieldsOfToc(*toc, catalog);
  auto base = exchange::MusicBrainzBase(std::getenv("DISCOTEL_MUSICBRAINZ"));
  if (!base.ok()) return base.status();
  exchange::MusicBrainz service(WebService(), *base);
  std::string disc_id;
  auto candidates = FindCandidates(options, toc, service, disc_id, out);
  if (!candidates.ok()) return candidates.status();
  if (!options.add) {
    for (size_t i = 0; i < candidates->size(); ++i)
      out << CandidateText(static_cast<int>(i) + 1, (*candidates)[i]);
    return exchange::CdFields{};
  }
  if (static_cast<size_t>(options.candidate) > candidates->size()) {
    return Status::InvalidInput("there is no candidate " + std::to_string(options.candidate) +
                                ": the lookup found " + std::to_string(candidates->size()));
  }
  exchange::Candidate chosen = (*candidates)[static_cast<size_t>(options.candidate) - 1];
  const bool songs_known =
      std::all_of(chosen.media.begin(), chosen.media.end(),
                  [](const exchange::Medium& m) { return !m.tracks.empty() || m.track_count == 0; });
  if (chosen.media.empty() || !songs_known) {
    // A search lists releases without their songs.
    auto whole = service.FetchRelease(chosen.id);
    if (!whole.ok()) return whole.status();
    chosen = std::move(whole).value();
  }
  // A disc of a set adds that disc unless another is asked for.
  const int medium = options.medium != 0 ? options.medium : exchange::MediumOfDisc(chosen, disc_id);
  return exchange::CdFieldsOf(chosen, medium, catalog);
}

// A field of the CD added, as the table holds it, for the terminal.
std::string Shown(const exchange::CdFields& fields, std::string_view name) {
  for (const auto& [field, value] : fields) {
    if (field != name) continue;
    if (const double* number = std::get_if<double>(&value)) return records::TimeText(*number);
    return facilities::Cp437ToUtf8(store::TrimRight(std::get<std::string>(value)));
  }
  return "";
}

std::optional<Failure> Lookup(const std::string& folder, const LookupOptions& options, std::ostream& out) {
  // A barcode or a table of contents that cannot be one is a command line
  // that cannot be used.
  if (!options.barcode.empty()) {
    Status barcode = exchange::CheckBarcode(options.barcode);
    if (!barcode.ok()) return Failure{barcode.message(), kExitUsage};
  }
  std::optional<facilities::DiscToc> toc;
  if (options.disc || !options.toc.empty()) {
    auto read = LookupToc(options);
    if (!read.ok()) return Failure{read.status().message(), options.disc ? kExitDataKept : kExitUsage};
    toc = std::move(read).value();
  }
  if (!options.add) {
    auto listed = LookedUpCd(options, toc, 0, out);
    if (!listed.ok()) return LookupFailure(listed.status());
    out.flush();
    return std::nullopt;
  }
  // Adding works as an import does: on a copy of the catalogue, written
  // back whole once the CD is in it.
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeFolderLock(folder, lock)) return failed;
  CatalogueCopy catalogue(folder);
  if (auto failed = catalogue.Load(true)) return failed;
  auto catalog = records::ProposedCatalog(catalogue.table());
  if (!catalog.ok()) return Failure{"the catalogue cannot be read: " + catalog.status().message()};
  auto fields = LookedUpCd(options, toc, *catalog, out);
  if (!fields.ok()) {
    Failure failed = LookupFailure(fields.status());
    failed.message += "\nNothing was added.";
    return failed;
  }
  Status appended = catalogue.table().AppendRecord(*fields);
  if (!appended.ok()) return Failure{"could not add the CD: " + appended.message() + "\nNothing was added."};
  std::string warning;
  if (auto failed = catalogue.Save(warning)) return failed;
  size_t songs = 0;
  for (const auto& [field, value] : *fields) {
    if (field == "NO_OF_TRAK") songs = static_cast<size_t>(std::get<double>(value));
  }
  const std::string title = Shown(*fields, "TITLE");
  out << "added CD " << static_cast<long long>(*catalog) << ": " << Shown(*fields, "ARTIST")
      << (title.empty() ? "" : ": " + title) << ", " << songs << (songs == 1 ? " song, " : " songs, ")
      << Shown(*fields, "LENGTH") << "\n";
  if (!warning.empty()) out << "discotel: " << warning;
  out.flush();
  return std::nullopt;
}

// The lookup subcommand's options; the checks that need more than one
// option are made by LookupUsage.
CLI::App* AddLookupCommand(CLI::App& cli, LookupOptions& options, std::string& folder,
                           const char* folder_help) {
  CLI::App* lookup = cli.add_subcommand(
      "lookup",
      "Finds a CD in the MusicBrainz database by the disc in the drive, its table of contents,\n"
      "its barcode, or its artist and title; lists the releases found, or adds one as a new CD.\n"
      "Only a lookup uses the network: it asks DISCOTEL_MUSICBRAINZ (default " +
          std::string(exchange::kMusicBrainzDefault) + ").");
  lookup->add_option("-C", folder, folder_help)->type_name("DIR");
  lookup->add_option("--disc", options.disc, "the audio CD in DEVICE (default: the system's CD drive)")
      ->type_name("[DEVICE]")
      ->expected(0, 1);
  lookup->add_option("--toc", options.toc, "a table of contents as text: \"FIRST LAST LEADOUT OFFSET...\"")
      ->type_name("TOC");
  lookup->add_option("--barcode", options.barcode, "the barcode on the case (EAN or UPC, 8 to 14 digits)")
      ->type_name("EAN");
  lookup->add_option("--artist", options.artist, "search releases by artist (with or without --title)")
      ->type_name("TEXT");
  lookup->add_option("--title", options.title, "search releases by title")->type_name("TEXT");
  lookup->add_option("--add", options.add, "add candidate N of the list as a new CD (with --offline: no N)")
      ->type_name("[N]")
      ->expected(0, 1);
  lookup->add_option("--medium", options.medium, "with --add: add disc K of the release alone")
      ->type_name("K");
  lookup->add_flag("--offline", options.offline,
                   "with --disc or --toc and --add: add the CD from the table of contents alone (song\n"
                   "times, no titles), without the network");
  lookup->footer(
      "Exit status: 0 listed or added; 1 no release found (nothing was added); 2 a failure\n"
      "(the drive, the network, the web service's answer, an unreadable catalogue): nothing\n"
      "was changed; 3 another copy of DISCOTEL works on the folder; 64 a command line that\n"
      "cannot be used (a barcode or a table of contents that is not one included).");
  return lookup;
}

// What is wrong with the combination of options, or nothing; reads the
// number of --add.
std::optional<std::string> LookupUsage(LookupOptions& o) {
  const int ways = (o.disc ? 1 : 0) + (o.toc.empty() ? 0 : 1) + (o.barcode.empty() ? 0 : 1) +
                   (o.artist.empty() && o.title.empty() ? 0 : 1);
  if (ways != 1) return "lookup needs one of --disc, --toc, --barcode, or --artist and --title";
  if (o.offline && (!o.add || (!o.disc && o.toc.empty())))
    return "--offline goes with --add and --disc or --toc";
  if (o.add && !o.offline) {
    const std::string& n = *o.add;
    const bool number = !n.empty() && n.size() <= 4 &&
                        std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
    o.candidate = number ? std::stoi(n) : 0;
    if (o.candidate < 1) return "--add takes the number of a candidate of the list, from 1";
  }
  if (o.medium < 0) return "--medium takes the number of a disc, from 1";
  if (o.medium != 0 && !o.add) return "--medium goes with --add";
  if (o.offline && o.medium != 0) return "--offline adds the disc read; --medium is for a release found";
  return std::nullopt;
}

std::string OrderHelp() {
  std::string text =
      "the order of the CDs: record (the default), so that an import gives back the same\n"
      "record order, or one of the report orders:";
  for (const store::ReportOrder* order : {&store::RecordOrder()}) {
    text += "\n  " + std::string(order->name) + std::string(10 - order->name.size(), ' ') +
            std::string(order->key);
  }
  for (const store::ReportOrder& order : store::ReportOrders()) {
    text +=
        "\n  " + std::string(order.name) + std::string(10 - order.name.size(), ' ') + std::string(order.key);
  }
  return text;
}

// The history's subcommands on the command line: history, history diff and
// restore (see app/history_commands.h).
struct HistoryCommands {
  HistoryRequest request;
  CLI::App* history = nullptr;
  CLI::App* diff = nullptr;
  CLI::App* restore = nullptr;
  std::string only;

  void Add(CLI::App& cli, std::string& folder, const char* folder_help) {
    history = cli.add_subcommand(
        "history",
        "Lists the earlier catalogues kept in CD.HISTORY, newest first: the time each was\n"
        "replaced, its CDs, and what the catalogue after it added, removed and changed.");
    history->add_option("-C", folder, folder_help)->type_name("DIR");
    history->add_option("--format", request.format, "text (the default) or json")
        ->check(CLI::IsMember({"text", "json"}));
    history->require_subcommand(0, 1);
    diff = history->add_subcommand(
        "diff",
        "The CDs removed, added and changed between two catalogues, by catalog number, artist\n"
        "and title, with the fields that differ. G1 defaults to the newest generation, G2 to\n"
        "the current catalogue (\"current\").");
    diff->add_option("-C", folder, folder_help)->type_name("DIR");
    diff->add_option("--format", request.format, "text (the default) or json")
        ->check(CLI::IsMember({"text", "json"}));
    diff->add_option("G1 G2", request.generations, "generations as `discotel history` lists them")
        ->expected(0, 2);

    restore = cli.add_subcommand(
        "restore",
        "Brings generation G back as the catalogue and rebuilds the index files; the current\n"
        "CD.CMP is kept as a generation first, so that the restore can be undone.");
    restore->add_option("-C", folder, folder_help)->type_name("DIR");
    restore->add_option("G", request.generations, "the generation, as `discotel history` lists it")
        ->required()
        ->expected(1);
    auto* only_option =
        restore->add_option("--only", only, "removed: append only the CDs G holds and the catalogue lacks")
            ->check(CLI::IsMember({"removed"}));
    auto* catalog_option =
        restore->add_option("--catalog", request.catalog, "bring back the CDs of G with catalog number N")
            ->type_name("N");
    only_option->excludes(catalog_option);
    restore->add_flag("--dry-run", request.dry_run, "say what would change; write nothing");
  }

  // What the history keeps, before the exit statuses of history and restore.
  void AddFooters() {
    const std::string kept =
        "Each CD.CMP replaced (at the end of a run that changed the table, by an import,\n"
        "by a restore) is kept first in CD.HISTORY as a generation named by its time in\n"
        "UTC (CD.HISTORY/2026-12-26T07-05-21.CMP), by a hard link or rename. Kept are the\n"
        "newest 20 (DISCOTEL_KEEP=N; 0 makes none and removes none) and the newest of each\n"
        "of the last 30 days. CD.HISTORY/MANIFEST holds the size, time, inode and CRC-32C\n"
        "of CD.CMP and of each generation: one with the same size, time and inode but\n"
        "other bytes is damaged and refused, with the newest sound generation named.\n\n";
    for (CLI::App* sub : {history, diff, restore}) sub->footer(kept + sub->get_footer());
  }

  bool Parsed() const { return history->parsed() || restore->parsed(); }

  std::optional<Failure> Run(const std::string& folder, std::ostream& out, std::ostream& err) {
    request.folder = folder;
    request.only_removed = only == "removed";
    if (restore->parsed()) return RestoreGeneration(request, out, err);
    if (diff->parsed()) return DiffHistory(request, out, err);
    return ListHistory(request, out, err);
  }
};

// What is wrong with a command's line, told as the program tells its own
// mistakes: "discotel: export: unknown option '--formt' (did you mean
// '--format'?)", then the command's synopsis. `extras` holds, for
// arguments no option or command takes, those arguments.
std::string CommandLineMistake(const CLI::App& cli, const CLI::ParseError& error,
                               const std::vector<std::string>& args, const std::vector<std::string>& extras) {
  const CLI::App* command = nullptr;
  for (const CLI::App* sub : cli.get_subcommands()) command = sub;
  std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // The first of them on the line, as the user wrote it.
    auto first = std::find_if(args.begin(), args.end(), [&](const std::string& arg) {
      return std::find(extras.begin(), extras.end(), arg) != extras.end();
    });
    if (first != args.end() && first->size() > 1 && (*first)[0] == '-') {
      std::vector<std::string> known;
      for (const CLI::App* app : {&cli, command}) {
        if (app == nullptr) continue;
        for (const CLI::Option* option : app->get_options()) {
          for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
          for (const std::string& name : option->get_snames()) known.push_back("-" + name);
        }
      }
      what = "unknown option '" + *first + "'" + Suggestion(*first, known);
    } else if (first != args.end()) {
      what = "unexpected argument '" + *first + "'";
    }
  }
  const std::string name = command != nullptr ? command->get_name() : "";
  return "discotel: " + (name.empty() ? "" : name + ": ") + what + "\n" + UsageLines(name);
}

}  // namespace

bool IsExchangeCommand(const std::vector<std::string>& args) {
  size_t at = 0;
  if (at < args.size() && args[at] == "-C")
    at += 2;
  else if (at < args.size() && args[at].rfind("-C", 0) == 0)
    at += 1;
  return at < args.size() &&
         (args[at] == "export" || args[at] == "import" || args[at] == "stats" || args[at] == "find" ||
          args[at] == "lookup" || args[at] == "history" || args[at] == "restore");
}

int RunExchangeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       const OutputDevice& device) {
  Options options;
  CLI::App cli(
      "Exchanges the catalogue with other programs, and searches it, without the full-screen program.",
      "discotel");
  cli.require_subcommand(1);
  const char* folder_help =
      "the catalogue folder (default: the current one); file names are taken from there";
  cli.add_option("-C", options.folder, folder_help)->type_name("DIR");

  CLI::App* exporter = cli.add_subcommand(
      "export",
      "Writes every CD of the catalogue, all its fields, as CSV, JSON or an xlsx spreadsheet.\n"
      "A folder with no catalogue yet gives the header row alone, a template to fill in.");
  exporter->add_option("-C", options.folder, folder_help)->type_name("DIR");
  exporter
      ->add_option("--format", options.format,
                   "csv (the default: RFC 4180, a header row of field names), json (times as \"m:ss\"\n"
                   "with the seconds beside) or xlsx (a spreadsheet: needs -o FILE, or -o - for the\n"
                   "standard output)")
      ->check(CLI::IsMember({"csv", "json", "xlsx"}));
  exporter->add_option("--order", options.order, OrderHelp())->check([](const std::string& name) {
    return store::FindReportOrder(name) != nullptr ? std::string() : "unknown order: " + name;
  });
  exporter
      ->add_option("-o,--output", options.output,
                   "the file to write (default: the standard output; - is the standard output too)")
      ->type_name("FILE");

  CLI::App* importer = cli.add_subcommand(
      "import",
      "Appends the CDs of a CSV file: DISCOTEL's own export, or a Discogs collection export.\n"
      "Every row is checked first; with any bad row nothing is written.");
  importer->add_option("-C", options.folder, folder_help)->type_name("DIR");
  importer->add_option("FILE", options.input, "the CSV file (- for the standard input)")->required();
  importer->add_flag("--dry-run", options.dry_run,
                     "check the file and say what would be imported; write nothing");

  CLI::App* stats = cli.add_subcommand("stats",
                                       "Shows CDs, songs, playing time and money spent, in all,\n"
                                       "by type of music and by release decade.");
  stats->add_option("-C", options.folder, folder_help)->type_name("DIR");
  stats->add_option("--format", options.format, "text (the default: aligned tables) or json")
      ->check(CLI::IsMember({"text", "json"}));

  CLI::App* finder = cli.add_subcommand(
      "find",
      "Lists the CDs that hold every WORD (as part of any word, letter case and accents ignored)\n"
      "in ARTIST, TITLE, LABEL, TYPE, RELEASE, FORMAT or the title of one of their songs,\n"
      "in artist, then title order: each CD's catalog number, artist and title, and under it\n"
      "each song that holds a word. A word is plain text, never a pattern.");
  finder->add_option("-C", options.folder, folder_help)->type_name("DIR");
  finder->add_option("WORD", options.words, "a word (or, quoted, a phrase) that every CD found holds");
  finder
      ->add_option("--field", options.fields,
                   "look only in: artist, title, label, type, song (the titles of the CD's songs, slots\n"
                   "1 to NO_OF_TRAK), or any (the default: all of these, RELEASE and FORMAT); repeatable")
      ->allow_extra_args(false)
      ->check(CLI::IsMember({"artist", "title", "label", "type", "song", "any"}));
  finder->add_option("--catalog", options.catalog, "only the CDs of catalog number N, or N to M")
      ->type_name("N|N-M")
      ->check([](const std::string& text) {
        return ReadCatalogRange(text) ? std::string() : "not a catalog number or a range N-M: " + text;
      });
  finder
      ->add_option("--format", options.format,
                   "text (the default: a line for each CD, cut to the terminal's width), or csv or json\n"
                   "(every field of the CDs found, as export writes them)")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  finder->footer(
      "Exit status: 0 CDs were found; 1 none was; 2 the catalogue cannot be read (a damaged\n"
      "CD.CMP, none in the folder); 3 another copy of DISCOTEL works on the folder; 64 a\n"
      "command line that cannot be read (an empty word, one that is not UTF-8).");

  LookupOptions lookup_options;
  CLI::App* lookup = AddLookupCommand(cli, lookup_options, options.folder, folder_help);

  HistoryCommands history;
  history.Add(cli, options.folder, folder_help);

  for (CLI::App* sub : {exporter, importer, stats, history.history, history.diff, history.restore}) {
    sub->footer(
        "Exit status: 0 done; 2 nothing was changed (a bad row, a damaged CD.CMP, a file that\n"
        "cannot be read or written); 3 another copy of DISCOTEL works on the folder; 64 a\n"
        "command line that cannot be read.");
  }

  history.AddFooters();

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    cli.parse(reversed);
  } catch (const CLI::ParseError& error) {
    // --help, and CLI11's own messages for the rest.
    if (error.get_exit_code() == 0) return cli.exit(error, out, err) == 0 ? kExitOk : kExitUsage;
    err << CommandLineMistake(cli, error, args, reversed);
    return kExitUsage;
  }

  // Messages name the folder as a path the user can find ("/home/ann/cds",
  // not ".").
  options.folder = facilities::FolderPath(options.folder);

  if (lookup->parsed()) {
    if (auto wrong = LookupUsage(lookup_options)) {
      err << "discotel lookup: " << *wrong << "\nRun with --help for more information.\n";
      return kExitUsage;
    }
  }

  std::optional<Failure> failed;
  if (lookup->parsed())
    failed = Lookup(options.folder, lookup_options, out);
  else if (history.Parsed())
    failed = history.Run(options.folder, out, err);
  else if (exporter->parsed())
    failed = Export(options, out);
  else if (importer->parsed())
    failed = Import(options, out, err);
  else if (finder->parsed())
    failed = Find(options, device, out, err);
  else
    failed = Stats(options, out);
  if (!failed) return kExitOk;
  if (!failed->message.empty()) err << "discotel: " << failed->message << "\n";
  return failed->status;
}

}  // namespace app
