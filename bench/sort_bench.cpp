// Sort benchmark, run by hand:
//   build-bench/bench/sort_bench [CD counts...]   (default 1000 10000 100000)
// For each size a generated catalogue with catalog numbers out of order is
// written into a fresh folder under $TMPDIR. Timed: SORT as the menu calls
// it (open, status box, the sorted copy written and synced, renamed over
// CD.DBF, the folder synced, the table closed), on the real file system,
// with the screen and keyboard in memory; and, in the same run, sqlite3
// copying the same rows (loaded untimed into a database file in the same
// folder, default settings) into a new table with
//   CREATE TABLE cdbsort AS SELECT * FROM CD ORDER BY CATALOG
// Each is the median of 5 runs (3 at 100,000 CDs and more); the table file
// is written afresh, untimed, before every run of SORT.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/catalogue_generator.h"
#include "facilities/clock_testing.h"
#include "facilities/command_shell_testing.h"
#include "facilities/console.h"
#include "facilities/console_output.h"
#include "facilities/error_report_testing.h"
#include "facilities/printer_testing.h"
#include "facilities/terminal_testing.h"
#include "store/table.h"
#include "ui/action_context.h"
#include "utils/sort.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Check(const facilities::Status& s, const char* what) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, s.ToString().c_str());
    std::exit(1);
  }
}

void CheckSql(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every record of the table CD in `fs` into table CD of `db`.
void LoadIntoSqlite(facilities::FileSystem& fs, sqlite3* db) {
  facilities::testing::FixedClock clock;
  store::DbfTable table(fs, clock);
  Check(table.Open("CD"), "open");
  std::string create = "CREATE TABLE CD(";
  std::string insert = "INSERT INTO CD VALUES(";
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const store::Field& f = table.fields()[i];
    create += (i ? "," : "") + f.name + (f.type == 'N' ? " REAL" : " TEXT");
    insert += i ? ",?" : "?";
  }
  CheckSql(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db, "create");
  CheckSql(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* stmt = nullptr;
  CheckSql(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr), db, "prepare");
  for (; !table.Eof(); table.Skip(1)) {
    for (size_t i = 0; i < table.fields().size(); ++i) {
      facilities::Value v = table.Get(table.fields()[i].name).value();
      int column = static_cast<int>(i + 1);
      if (const double* d = std::get_if<double>(&v)) {
        sqlite3_bind_double(stmt, column, *d);
      } else {
        const std::string& s = std::get<std::string>(v);
        sqlite3_bind_text(stmt, column, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
    CheckSql(sqlite3_step(stmt), db, "insert");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  CheckSql(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

struct Row {
  size_t cds;
  double sort_seconds;
  double sqlite_seconds;
};

Row Run(size_t cds) {
  std::string dir = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/sort_bench_") +
                    std::to_string(::getpid()) + "_" + std::to_string(cds);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<uint8_t> image = bench::GenerateCatalogue(cds);
  bench::ScrambleCatalogNumbers(image);
  WriteFile(dir + "/CD.DBF", image);

  auto fs = facilities::NewPosixFileSystem(dir);
  facilities::testing::ScriptedTerminal terminal;
  facilities::Console console(terminal);
  facilities::testing::ScriptedErrorReporter reporter;
  facilities::testing::FixedClock clock;
  store::Table table(*fs, reporter, clock);
  facilities::testing::MemoryPrinter printer;
  facilities::OutputRouter out(console, printer);
  facilities::testing::MemoryCommandShell shell;
  ui::ProgramState state;
  ui::ActionContext ctx{console, table, out, shell, clock, state};

  sqlite3* db = nullptr;
  CheckSql(sqlite3_open((dir + "/cd.sqlite").c_str(), &db), db, "open");
  LoadIntoSqlite(*fs, db);

  const int runs = cds >= 100000 ? 3 : 5;
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    WriteFile(dir + "/CD.DBF", image);
    auto start = Clock::now();
    utils::SORT(ctx);
    ours.push_back(Seconds(start));

    CheckSql(sqlite3_exec(db, "DROP TABLE IF EXISTS cdbsort", nullptr, nullptr, nullptr), db, "drop");
    start = Clock::now();
    CheckSql(sqlite3_exec(db, "CREATE TABLE cdbsort AS SELECT * FROM CD ORDER BY CATALOG", nullptr, nullptr, nullptr),
             db, "copy");
    theirs.push_back(Seconds(start));
  }
  sqlite3_close(db);
  if (!reporter.reports().empty()) {
    std::fprintf(stderr, "the sort failed: %s\n", reporter.reports().front().text.c_str());
    std::exit(1);
  }
  std::filesystem::remove_all(dir);
  return {cds, Median(ours), Median(theirs)};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000, 10000, 100000};
  std::printf("sqlite3 %s\n", sqlite3_libversion());
  std::printf("%8s %12s %12s %14s %22s\n", "CDs", "SORT s", "sqlite3 s", "SORT/sqlite3", "SORT per n log2 n (ns)");
  for (size_t n : sizes) {
    Row r = Run(n);
    double nlogn = static_cast<double>(r.cds) * std::log2(static_cast<double>(std::max<size_t>(r.cds, 2)));
    std::printf("%8zu %12.4f %12.4f %14.2f %22.2f\n", r.cds, r.sort_seconds, r.sqlite_seconds,
                r.sort_seconds / r.sqlite_seconds, r.sort_seconds / nlogn * 1e9);
    std::fflush(stdout);
  }
  return 0;
}
