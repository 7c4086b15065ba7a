// Catalogue exchange benchmark, run by hand:
//   build-bench/bench/exchange_bench [CD counts...]   (default 100000)
// For each size, a generated catalogue at rest (CD.CMP) in a fresh folder
// under $TMPDIR, then, each the median of three runs:
//   discotel export     the whole command: lock, CD.CMP expanded into a
//                       scratch file, CSV written to a file
//   sqlite3 export      the sqlite3 command line, .mode csv, .headers on,
//                       SELECT * FROM CD ORDER BY ARTIST, TITLE into a file,
//                       from a database of the same rows
//   discotel import     the whole command into a new catalogue: every row
//                       checked and appended, CD.CMP packed and written,
//                       the eight index files built and written
//   sqlite3 .import     the same CSV into a new database file
// and, in this process, the parts: the CSV export of an open table, the
// rows appended to an empty table in memory, and the archive packing.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalogue_files.h"
#include "bench/bench_support.h"
#include "bench/catalogue_generator.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "facilities/clock.h"
#include "facilities/file_system.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"

namespace {

using bench::Check;
using bench::Clock;
namespace fs = std::filesystem;

// Runs a shell command line; exits on failure.
void Run(const std::string& line) {
  int status = std::system(line.c_str());
  if (status != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", status, line.c_str());
    std::exit(1);
  }
}

// The median of three timed runs of `step`, each after `prepare`.
double Median(const std::function<void()>& prepare, const std::function<void()>& step) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    prepare();
    auto start = Clock::now();
    step();
    times.push_back(bench::Seconds(start));
  }
  return bench::Median(times);
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

void Bench(size_t cds) {
  const fs::path dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                       ("exchange_bench_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path rest = dir / "rest";
  fs::create_directories(rest);
  const std::string program = DISCOTEL_PROGRAM;
  auto clock = facilities::NewSystemClock();

  // The catalogue at rest: CD.CMP only.
  auto disk = facilities::NewPosixFileSystem(rest.string());
  const std::vector<uint8_t> table_bytes = bench::GenerateCatalogue(cds);
  Check(disk->WriteAllAtomically("CD.DBF", table_bytes), "write CD.DBF");
  Check(app::CompressTable(*disk, *clock), "pack CD.CMP");
  Check(disk->Remove("CD.DBF"), "erase CD.DBF");
  Check(disk->WriteAllAtomically("FIELDS.DBF", store::StructureTableBytes().value()), "write FIELDS.DBF");

  const fs::path ours_csv = dir / "ours.csv";
  const fs::path sqlite_csv = dir / "sqlite.csv";
  const fs::path db = dir / "cds.db";
  const fs::path fresh = dir / "fresh";
  // Before every timed run the disk is brought up to date, so that no run
  // pays for flushing what an earlier step wrote (both programs sync
  // what they write, and on ext4 a sync may take others' writes along).
  auto settle = [] { ::sync(); };

  const double our_export = Median(settle, [&] { Run(program + " -C " + Quote(rest) + " export -o " + Quote(ours_csv)); });
  const double sqlite_import = Median([&] {
                                        fs::remove(db);
                                        settle();
                                      },
                                      [&] { Run("sqlite3 " + Quote(db) + " '.mode csv' '.import " + ours_csv.string() + " CD'"); });
  const double sqlite_export = Median(settle, [&] {
    Run("sqlite3 " + Quote(db) + " '.mode csv' '.headers on' '.output " + sqlite_csv.string() +
        "' 'SELECT * FROM CD ORDER BY ARTIST, TITLE'");
  });
  const double our_import = Median(
      [&] {
        fs::remove_all(fresh);
        fs::create_directories(fresh);
        fs::copy_file(rest / "FIELDS.DBF", fresh / "FIELDS.DBF");
        settle();
      },
      [&] { Run(program + " -C " + Quote(fresh) + " import " + Quote(ours_csv) + " >/dev/null"); });

  // The parts, in this process, over tables in memory.
  std::string csv;
  {
    std::ifstream in(ours_csv, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    csv = text.str();
  }
  auto memory = facilities::NewMemoryFileSystem();
  Check(memory->WriteAllAtomically("CD.DBF", table_bytes), "table in memory");
  store::DbfTable table(*memory, *clock);
  Check(table.Open("CD"), "open");
  auto nothing = [] {};
  const double export_part = Median(nothing, [&] {
    std::string out;
    Check(exchange::ExportCatalogue(table, *store::FindReportOrder("artist"), exchange::ExportFormat::kCsv, out),
          "export");
  });
  table.CloseAll();
  std::unique_ptr<facilities::FileSystem> empty;
  const double import_part = Median(
      [&] {
        empty = facilities::NewMemoryFileSystem();
        store::DbfTable made(*empty, *clock);
        Check(made.Create("CD", store::CatalogueFields()), "create");
      },
      [&] {
        store::DbfTable target(*empty, *clock);
        Check(target.Open("CD"), "open");
        auto summary = exchange::ImportCsv(csv, target, true);
        Check(summary.status(), "import");
        if (!summary->ok() || summary->cds != cds) {
          std::fprintf(stderr, "import: %zu bad rows\n", summary->error_count);
          std::exit(1);
        }
      });
  const double pack_part = Median(nothing, [&] { Check(app::CompressTable(*empty, *clock), "pack"); });

  std::printf("%zu CDs (CSV %.1f MB, table %.1f MB)\n", cds, csv.size() / 1e6, table_bytes.size() / 1e6);
  std::printf("  export: discotel %.3f s   sqlite3 %.3f s   ratio %.2f   (CSV of an open table: %.3f s)\n",
              our_export, sqlite_export, our_export / sqlite_export, export_part);
  std::printf("  import: discotel %.3f s   sqlite3 %.3f s   ratio %.2f   (rows into the table: %.3f s, ratio %.2f;"
              " packing CD.CMP: %.3f s)\n",
              our_import, sqlite_import, our_import / sqlite_import, import_part, import_part / sqlite_import,
              pack_part);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {100000});
  Run("sqlite3 --version | cut -d' ' -f1 | sed 's/^/sqlite3 /'");
  for (size_t cds : sizes) Bench(cds);
}
