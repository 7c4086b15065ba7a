// Catalogue exchange benchmark, run by hand:
//   taskset -c 2,3 build-bench/bench/exchange_bench [CD counts...]   (default 100000)
// For each size, a generated catalogue at rest (CD.CMP) in a fresh folder
// under $TMPDIR; then whole commands, each a process of its own and each
// timed from its start to its end, in rounds of four (the order below,
// three rounds; medians):
//   discotel export     lock, CD.CMP expanded, CSV in artist/title order
//                       written to a file
//   sqlite3 export      the sqlite3 command line, .mode csv, .headers on,
//                       SELECT * FROM CD ORDER BY ARTIST, TITLE into a file,
//                       from a database of the same rows
//   discotel import     the CSV into a new catalogue: every row checked and
//                       appended, CD.CMP packed and written, the eight index
//                       files built and written
//   sqlite3 .import     the same CSV into a new database file
//   gzip -6             the table the import packs (the same bytes as
//                       CD.DBF), file to file: what compressing the table
//                       alone costs at gzip -6's speed, beside the import
//                       that must pack it into CD.CMP
// and then, in rounds of its own, discotel export --format xlsx: the
// spreadsheet in record order written to a file, with the peak resident
// memory of its process beside that of the CSV export.
// Everything runs on the processors this process may run on (a taskset
// narrows them for both programs alike); the count is printed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/catalogue_files.h"
#include "bench/bench_support.h"
#include "bench/catalogue_generator.h"
#include "facilities/clock.h"
#include "facilities/file_system.h"
#include "facilities/processors.h"
#include "store/catalogue_structure.h"

namespace {

using bench::Check;
using bench::Clock;
namespace fs = std::filesystem;

// The time of one run of `step`, after `prepare`.
double Timed(const std::function<void()>& prepare, const std::function<void()>& step) {
  prepare();
  auto start = Clock::now();
  step();
  return bench::Seconds(start);
}

constexpr int kRounds = 3;

std::string Quote(const fs::path& path) { return bench::Quoted(path.string()); }

void Bench(size_t cds) {
  const fs::path dir = bench::FreshFolder("exchange_bench", cds);
  const fs::path rest = dir / "rest";
  fs::create_directories(rest);
  const std::string program = DISCOTEL_PROGRAM;
  auto clock = facilities::NewSystemClock();

  // The catalogue at rest: CD.CMP only.
  auto disk = facilities::NewPosixFileSystem(rest.string());
  const std::vector<uint8_t> table_bytes = bench::GenerateCatalogue(cds);
  Check(disk->WriteAllAtomically("CD.DBF", table_bytes), "write CD.DBF");
  const fs::path table_copy = dir / "table.dbf";
  fs::copy_file(rest / "CD.DBF", table_copy);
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

  // In artist order, as sqlite3 sorts (the export's own default is the
  // record order).
  const std::string export_line =
      program + " -C " + Quote(rest) + " export --order artist -o " + Quote(ours_csv);
  const std::string sqlite_import_line =
      "sqlite3 " + Quote(db) + " '.mode csv' '.import " + ours_csv.string() + " CD'";
  const std::string sqlite_export_line = "sqlite3 " + Quote(db) + " '.mode csv' '.headers on' '.output " +
                                         sqlite_csv.string() + "' 'SELECT * FROM CD ORDER BY ARTIST, TITLE'";
  // The CSV and sqlite3's database of the same rows, not timed.
  bench::RunOrExit(export_line);
  bench::RunOrExit(sqlite_import_line);
  auto fresh_catalogue = [&] {
    fs::remove_all(fresh);
    fs::create_directories(fresh);
    fs::copy_file(rest / "FIELDS.DBF", fresh / "FIELDS.DBF");
    settle();
  };
  std::vector<double> our_export, sqlite_export, our_import, sqlite_import, gzip_table;
  for (int round = 0; round < kRounds; ++round) {
    our_export.push_back(Timed(settle, [&] { bench::RunOrExit(export_line); }));
    sqlite_export.push_back(Timed(settle, [&] { bench::RunOrExit(sqlite_export_line); }));
    our_import.push_back(Timed(fresh_catalogue, [&] {
      bench::RunOrExit(program + " -C " + Quote(fresh) + " import " + Quote(ours_csv) + " >/dev/null");
    }));
    sqlite_import.push_back(Timed(
        [&] {
          fs::remove(db);
          settle();
        },
        [&] { bench::RunOrExit(sqlite_import_line); }));
    gzip_table.push_back(Timed(settle, [&] {
      bench::RunOrExit("gzip -6 -c " + Quote(table_copy) + " > " + Quote(dir / "table.gz"));
    }));
  }
  const fs::path ours_xlsx = dir / "ours.xlsx";
  const std::string xlsx_line =
      program + " -C " + Quote(rest) + " export --format xlsx -o " + Quote(ours_xlsx);
  std::vector<double> our_xlsx;
  for (int round = 0; round < kRounds; ++round)
    our_xlsx.push_back(Timed(settle, [&] { bench::RunOrExit(xlsx_line); }));
  const double xlsx_peak = bench::PeakKilobytes(xlsx_line, (dir / "peak.txt").string()) / 1024.0;
  const double csv_peak = bench::PeakKilobytes(export_line, (dir / "peak.txt").string()) / 1024.0;
  const double oe = bench::Median(our_export), se = bench::Median(sqlite_export),
               oi = bench::Median(our_import), si = bench::Median(sqlite_import);
  std::printf("%zu CDs (CSV %.1f MB, table %.1f MB), %u processors, medians of %d interleaved rounds\n", cds,
              fs::file_size(ours_csv) / 1e6, table_bytes.size() / 1e6, facilities::UsableProcessors(),
              kRounds);
  std::printf("  export: discotel %.3f s   sqlite3 %.3f s   ratio %.2f\n", oe, se, oe / se);
  std::printf("  import: discotel %.3f s   sqlite3 %.3f s   ratio %.2f\n", oi, si, oi / si);
  const double gz = bench::Median(gzip_table);
  std::printf("  gzip -6 of the table alone: %.3f s, %.2f x sqlite3 .import, %.2f x discotel import\n", gz,
              gz / si, gz / oi);
  std::printf(
      "  xlsx export: discotel %.3f s, %.1f MB file, peak memory %.1f MB (the CSV export's: %.1f MB)\n",
      bench::Median(our_xlsx), fs::file_size(ours_xlsx) / 1e6, xlsx_peak, csv_peak);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {100000});
  bench::RunOrExit("sqlite3 --version | cut -d' ' -f1 | sed 's/^/sqlite3 /'");
  for (size_t cds : sizes) Bench(cds);
}
