// Sort benchmark, run by hand:
//   build-bench/bench/sort_bench [CD counts...]   (default 1000 10000 100000)
// For each size a generated catalogue with catalog numbers out of order is
// written into a fresh folder under $TMPDIR. Timed: SortCatalogue as the menu calls
// it (open, status box, the sorted copy written and synced, renamed over
// CD.DBF, the folder synced, the table closed), on the real file system,
// with the screen and keyboard in memory; and, in the same run, sqlite3
// copying the same rows (loaded untimed into a database file in the same
// folder, default settings) into a new table with
//   CREATE TABLE cdbsort AS SELECT * FROM CD ORDER BY CATALOG
// Each is the median of 5 runs (3 at 100,000 CDs and more); the table file
// is written afresh, untimed, before every run of SortCatalogue.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/catalogue_generator.h"
#include "facilities/file_system.h"
#include "store/dbf_table.h"
#include "ui/action_context_testing.h"
#include "utils/sort.h"

namespace {

using bench::CheckSql;
using bench::Clock;
using bench::Median;
using bench::Seconds;
using bench::WriteFile;

struct Row {
  size_t cds;
  double sort_seconds;
  double sqlite_seconds;
};

Row Run(size_t cds) {
  const std::string dir = bench::FreshFolder("sort_bench", cds);
  std::vector<uint8_t> image = bench::GenerateCatalogue(cds);
  bench::ScrambleCatalogNumbers(image);
  WriteFile(dir + "/CD.DBF", image);

  // The program over the folder, with the screen, keyboard, printer and
  // shell in memory.
  ui::testing::TestActions program(facilities::NewPosixFileSystem(dir));

  sqlite3* db = nullptr;
  CheckSql(sqlite3_open((dir + "/cd.sqlite").c_str(), &db), db, "open");
  {
    store::DbfTable rows(program.files(), program.clock);
    bench::Check(rows.Open("CD"), "open");
    bench::LoadIntoSqlite(rows, db);
  }

  const int runs = cds >= 100000 ? 3 : 5;
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    WriteFile(dir + "/CD.DBF", image);
    auto start = Clock::now();
    utils::SortCatalogue(program.ctx);
    ours.push_back(Seconds(start));

    CheckSql(sqlite3_exec(db, "DROP TABLE IF EXISTS cdbsort", nullptr, nullptr, nullptr), db, "drop");
    start = Clock::now();
    CheckSql(sqlite3_exec(db, "CREATE TABLE cdbsort AS SELECT * FROM CD ORDER BY CATALOG", nullptr, nullptr,
                          nullptr),
             db, "copy");
    theirs.push_back(Seconds(start));
  }
  sqlite3_close(db);
  if (!program.reporter.reports().empty()) {
    std::fprintf(stderr, "the sort failed: %s\n", program.reporter.reports().front().text.c_str());
    std::exit(1);
  }
  std::filesystem::remove_all(dir);
  return {cds, Median(ours), Median(theirs)};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {1000, 10000, 100000});
  std::printf("sqlite3 %s\n", sqlite3_libversion());
  std::printf("%8s %12s %12s %14s %22s\n", "CDs", "SORT s", "sqlite3 s", "SORT/sqlite3",
              "SORT per n log2 n (ns)");
  for (size_t n : sizes) {
    Row r = Run(n);
    double nlogn = static_cast<double>(r.cds) * std::log2(static_cast<double>(std::max<size_t>(r.cds, 2)));
    std::printf("%8zu %12.4f %12.4f %14.2f %22.2f\n", r.cds, r.sort_seconds, r.sqlite_seconds,
                r.sort_seconds / r.sqlite_seconds, r.sort_seconds / nlogn * 1e9);
    std::fflush(stdout);
  }
  return 0;
}
