#include "app/exchange_command.h"

#include <CLI/CLI.hpp>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>

#include "app/catalogue_files.h"
#include "app/folder_lock.h"
#include "app/usage.h"
#include "exchange/csv.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "store/catalogue_names.h"
#include "store/report_order.h"
#include "exchange/stats.h"
#include "facilities/file_system.h"
#include "facilities/input_stream.h"

namespace app {

using facilities::Result;
using facilities::Status;

namespace {


// A path given on the command line, as seen from the catalogue folder.
std::filesystem::path InFolder(const std::string& folder, const std::string& path) {
  std::filesystem::path p(path);
  return p.is_absolute() ? p : std::filesystem::path(folder) / p;
}

// The file `path` an export is written to, whole or not at all: under a
// temporary name until Commit.
Result<std::unique_ptr<facilities::AtomicFile>> OpenOutput(const std::string& folder, const std::filesystem::path& path,
                                                           std::unique_ptr<facilities::FileSystem>& files) {
  std::filesystem::path parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const std::string name = path.filename().string();
  const std::string upper = facilities::UpperCase(name);
  std::error_code ignored;
  if (std::filesystem::equivalent(parent, folder, ignored) &&
      (upper == store::kArchiveFile || upper == store::kCatalogueFile || upper == store::kStructureFile ||
       (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".NTX") == 0))) {
    return Status::InvalidInput("will not write the export over " + name + ", a file of the catalogue");
  }
  if (name.empty() || name == "." || name == "..") return Status::InvalidInput(path.string() + " is not a file name");
  files = facilities::NewPosixFileSystem(parent.string());
  auto file = facilities::AtomicFile::Create(*files, name);
  if (!file.ok()) return Status::IoError("could not write " + path.string() + ": " + file.status().message());
  // Written as it comes, the text is never held whole.
  return file;
}

std::optional<Failure> TakeLock(const std::string& folder, std::optional<facilities::FolderLock>& lock) {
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

struct Options {
  std::string folder = ".";
  std::string format;
  std::string order = "artist";
  std::string output;
  std::string input;
  bool dry_run = false;
};

std::optional<Failure> Export(const Options& options, std::ostream& out) {
  const store::ReportOrder* order = store::FindReportOrder(options.order);
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeLock(options.folder, lock)) return failed;
  CatalogueReader catalogue(options.folder);
  if (auto failed = catalogue.Open()) return failed;
  const bool to_file = !options.output.empty() && options.output != "-";
  const std::filesystem::path path = to_file ? InFolder(options.folder, options.output) : std::filesystem::path();
  std::unique_ptr<facilities::FileSystem> output_folder;
  std::unique_ptr<facilities::AtomicFile> file;
  if (to_file) {
    auto opened = OpenOutput(options.folder, path, output_folder);
    if (!opened.ok()) return Failure{opened.status().message()};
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
  Status s = exchange::ExportCatalogue(catalogue.table(), *order,
                                       options.format == "json" ? exchange::ExportFormat::kJson
                                                                : exchange::ExportFormat::kCsv,
                                       sink);
  if (!written.ok()) {
    if (file) return Failure{"could not write " + path.string() + ": " + written.message()};
    return Failure{"could not write the export to the standard output"};
  }
  if (!s.ok()) return Failure{"could not export the catalogue: " + s.message()};
  if (file) {
    Status committed = file->Commit();
    if (!committed.ok()) return Failure{"could not write " + path.string() + ": " + committed.message()};
    return std::nullopt;
  }
  out.flush();
  if (!out) return Failure{"could not write the export to the standard output"};
  return std::nullopt;
}

std::optional<Failure> Stats(const Options& options, std::ostream& out) {
  std::optional<facilities::FolderLock> lock;
  if (auto failed = TakeLock(options.folder, lock)) return failed;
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
        return Status::InvalidInput(shown_ + " is not a CSV export: its first line, the header row of column"
                                    " names, runs on past " + std::to_string(kLongestHeader >> 20) +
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
      return Status::InvalidInput(shown_ + " is not CSV text: it holds a NUL byte on line " + std::to_string(line) +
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
  if (auto failed = TakeLock(options.folder, lock)) return failed;
  CatalogueCopy catalogue(options.folder);
  if (auto failed = catalogue.Load(true)) return failed;
  if (*header) {
    // A header row the catalogue cannot take is refused before the rest is read.
    auto checked = exchange::ImportCsv(std::string_view(input.text()).substr(0, **header), catalogue.table(), false, 1);
    if (!checked.ok()) return Failure{"could not import " + shown + ": " + checked.status().message()};
    if (!checked->ok()) return BadRows(shown, *checked, err);
  }
  // The rows are appended to the new table as they are read; with a bad
  // row it is dropped, and the catalogue is as it was.
  exchange::CsvImport import(catalogue.table(), !options.dry_run);
  Status fed;
  Status read = input.ReadRest(import, fed);
  if (!read.ok()) return Failure{read.message()};
  auto summary = fed.ok() ? import.Finish() : Result<exchange::ImportSummary>(fed);
  if (!summary.ok()) return Failure{"could not import " + shown + ": " + summary.status().message()};
  if (!summary->ok()) return BadRows(shown, *summary, err);
  if (!options.dry_run && summary->cds > 0) {
    std::string warning;
    if (auto failed = catalogue.Save(warning)) return failed;
    if (!warning.empty()) err << "discotel: " << warning;
  }
  out << exchange::SummaryText(*summary, options.dry_run);
  out.flush();
  return std::nullopt;
}

std::string OrderHelp() {
  std::string text = "the order of the CDs, one of the report orders:";
  for (const store::ReportOrder& order : store::ReportOrders()) {
    text += "\n  " + std::string(order.name) + std::string(10 - order.name.size(), ' ') + std::string(order.key);
  }
  return text;
}

}  // namespace

bool IsExchangeCommand(const std::vector<std::string>& args) {
  size_t at = 0;
  if (at < args.size() && args[at] == "-C") at += 2;
  else if (at < args.size() && args[at].rfind("-C", 0) == 0) at += 1;
  return at < args.size() && (args[at] == "export" || args[at] == "import" || args[at] == "stats");
}

int RunExchangeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  CLI::App cli("Exchanges the catalogue with other programs, without the full-screen program.", "discotel");
  cli.require_subcommand(1);
  const char* folder_help = "the catalogue folder (default: the current one); file names are taken from there";
  cli.add_option("-C", options.folder, folder_help)->type_name("DIR");

  CLI::App* exporter = cli.add_subcommand("export", "Writes every CD of the catalogue, all its fields, as CSV or JSON.");
  exporter->add_option("-C", options.folder, folder_help)->type_name("DIR");
  exporter->add_option("--format", options.format, "csv (the default: RFC 4180, a header row of field names) or json")
      ->check(CLI::IsMember({"csv", "json"}));
  exporter->add_option("--order", options.order, OrderHelp())
      ->check([](const std::string& name) {
        return store::FindReportOrder(name) != nullptr ? std::string() : "unknown order: " + name;
      });
  exporter->add_option("-o,--output", options.output, "the file to write (default: the standard output)")
      ->type_name("FILE");

  CLI::App* importer = cli.add_subcommand(
      "import", "Appends the CDs of a CSV file: DISCOTEL's own export, or a Discogs collection export.\n"
                "Every row is checked first; with any bad row nothing is written.");
  importer->add_option("-C", options.folder, folder_help)->type_name("DIR");
  importer->add_option("FILE", options.input, "the CSV file (- for the standard input)")->required();
  importer->add_flag("--dry-run", options.dry_run, "check the file and say what would be imported; write nothing");

  CLI::App* stats = cli.add_subcommand("stats", "Shows CDs, songs, playing time and money spent, in all,\n"
                                                "by type of music and by release decade.");
  stats->add_option("-C", options.folder, folder_help)->type_name("DIR");
  stats->add_option("--format", options.format, "text (the default: aligned tables) or json")
      ->check(CLI::IsMember({"text", "json"}));

  for (CLI::App* sub : {exporter, importer, stats}) {
    sub->footer("Exit status: 0 done; 2 nothing was changed (a bad row, a damaged CD.CMP, a file that\n"
                "cannot be read or written); 3 another copy of DISCOTEL works on the folder; 64 a\n"
                "command line that cannot be read.");
  }

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    cli.parse(reversed);
  } catch (const CLI::ParseError& error) {
    const int status = cli.exit(error, out, err);
    return status == 0 ? kExitOk : kExitUsage;
  }

  // Messages name the folder as a path the user can find ("/home/ann/cds",
  // not ".").
  options.folder = facilities::FolderPath(options.folder);

  std::optional<Failure> failed;
  if (exporter->parsed()) failed = Export(options, out);
  else if (importer->parsed()) failed = Import(options, out, err);
  else failed = Stats(options, out);
  if (!failed) return kExitOk;
  if (!failed->message.empty()) err << "discotel: " << failed->message << "\n";
  return failed->status;
}

}  // namespace app
