// The subcommands in bounded memory, run by hand:
//   build-bench/bench/stream_bench [CD counts...]   (default 10000 100000 300000)
// For each size, a generated catalogue at rest (CD.CMP) in a fresh folder
// under $TMPDIR, and the peak resident memory of the whole commands, as
// /usr/bin/time reports it (run by it: a child forked from this process
// would count this process's own memory as its own):
//   export          CSV in the artist order into a file
//   stats           the text tables
//   find            a word in about one CD in twelve (ZEPHYR), and one
//                   every CD holds (D, in FORMAT), as text
//   import small    a CSV of 1,000 CDs appended to the catalogue
//   import whole    the catalogue's own export into a new folder
// each beside the table's size; then discotel stats beside the sqlite3
// command line computing the same figures (CDs, songs, the playing time of
// every song slot up to NO_OF_TRAK, money, in all, by type and by decade)
// from a database file of the same rows: medians of five runs, interleaved
// (program, anchor, program, anchor, ...), and the ratio program / sqlite3.
// The processors the process may run on are printed: pin it with taskset.
#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/catalogue_files.h"
#include "bench/bench_support.h"
#include "bench/catalogue_generator.h"
#include "facilities/clock.h"
#include "facilities/file_system.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"

namespace {

using bench::Check;
using bench::Clock;
namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peak_kb = 0;
};

// Runs `args` with its standard input from `in` and output to `out`
// (/dev/null when empty); ends the benchmark unless it exits with 0.
// With `peak`, under /usr/bin/time, which gives its peak memory.
Run Spawn(std::vector<std::string> args, const std::string& in = "", const std::string& out = "",
          bool peak = false) {
  const std::string peak_file =
      fs::temp_directory_path() / ("stream_bench_peak_" + std::to_string(::getpid()));
  if (peak) args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int input = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    int output = ::open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(input, 0);
    ::dup2(output, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Run run{bench::Seconds(start), 0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    std::fprintf(stderr, "failed (%d): %s\n", status, line.c_str());
    std::exit(1);
  }
  if (peak) {
    FILE* file = std::fopen(peak_file.c_str(), "r");
    if (file == nullptr || std::fscanf(file, "%ld", &run.peak_kb) != 1) {
      std::fprintf(stderr, "no peak memory from /usr/bin/time\n");
      std::exit(1);
    }
    std::fclose(file);
    fs::remove(peak_file);
  }
  return run;
}

// The peak memory of `args`, as Spawn.
Run Peak(const std::vector<std::string>& args) { return Spawn(args, "", "", true); }

// The same figures as discotel stats, in one scan of the rows grouped by
// type and decade, the totals and the two groupings then summed from the
// groups. A song's seconds as the program counts them: minutes.seconds in
// hundredths, the minutes times 60 plus the hundredths.
std::string StatsSql() {
  std::string seconds;
  for (int slot = 1; slot <= store::kSongSlots; ++slot) {
    const std::string h = "CAST(round(MINSEC" + std::to_string(slot) + " * 100) AS INTEGER)";
    seconds += std::string(slot == 1 ? "" : " + ") + "(CASE WHEN NO_OF_TRAK >= " + std::to_string(slot) +
               " THEN (" + h + " / 100) * 60 + " + h + " % 100 ELSE 0 END)";
  }
  return "CREATE TEMP TABLE g AS SELECT rtrim(TYPE) AS t,"
         " CASE WHEN RELEASE GLOB '[0-9][0-9][0-9][0-9]' THEN substr(RELEASE, 1, 3) || '0s' END AS d,"
         " count(*) AS cds, sum(min(max(CAST(NO_OF_TRAK AS INTEGER), 0), 50)) AS songs,"
         " sum(" +
         seconds +
         ") AS seconds, sum(CAST(round(PRICE * 100) AS INTEGER)) AS cents"
         " FROM CD GROUP BY 1, 2;\n"
         "SELECT 'all', sum(cds), sum(songs), sum(seconds), sum(cents) FROM g;\n"
         "SELECT coalesce(nullif(t, ''), '(none)'), sum(cds), sum(songs), sum(seconds), sum(cents) FROM g"
         " GROUP BY t ORDER BY t = '', t;\n"
         "SELECT coalesce(d, '(unknown)'), sum(cds), sum(songs), sum(seconds), sum(cents) FROM g"
         " GROUP BY d ORDER BY d IS NULL, d;\n";
}

std::string Mb(double kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", kb / 1024);
  return text;
}

void Bench(size_t cds) {
  const fs::path dir = bench::FreshFolder("stream_bench", cds);
  const fs::path rest = dir / "rest";
  fs::create_directories(rest);
  const std::string program = DISCOTEL_PROGRAM;
  auto clock = facilities::NewSystemClock();

  auto disk = facilities::NewPosixFileSystem(rest.string());
  const uint64_t table_size = bench::CatalogueSize(cds);
  {
    const std::vector<uint8_t> table_bytes = bench::GenerateCatalogue(cds);
    Check(disk->WriteAllAtomically("CD.DBF", table_bytes), "write CD.DBF");
  }
  // The same rows in an sqlite3 database file.
  const fs::path db = dir / "cds.db";
  {
    store::DbfTable table(*disk, *clock);
    Check(table.Open("CD"), "open");
    sqlite3* sql = nullptr;
    bench::CheckSql(sqlite3_open(db.c_str(), &sql), sql, "open");
    bench::LoadIntoSqlite(table, sql);
    sqlite3_close(sql);
  }
  Check(app::CompressTable(*disk, *clock), "pack CD.CMP");
  Check(disk->Remove("CD.DBF"), "erase CD.DBF");
  Check(disk->WriteAllAtomically("FIELDS.DBF", store::StructureTableBytes().value()), "write FIELDS.DBF");
  const fs::path sql_file = dir / "stats.sql";
  {
    const std::string sql = StatsSql();
    bench::WriteFile(sql_file, std::vector<uint8_t>(sql.begin(), sql.end()));
  }

  const fs::path csv = dir / "export.csv";
  const Run exported =
      Peak({program, "-C", rest.string(), "export", "--order", "artist", "-o", csv.string()});
  const Run counted = Peak({program, "-C", rest.string(), "stats"});
  const Run found_some = Peak({program, "-C", rest.string(), "find", "zephyr"});
  const Run found_all = Peak({program, "-C", rest.string(), "find", "d"});
  // 1,000 CDs of the export, appended to a copy of the catalogue.
  const fs::path small = dir / "small.csv";
  Spawn({"sh", "-c", "head -n 1001 '" + csv.string() + "' > '" + small.string() + "'"});
  const fs::path grown = dir / "grown";
  fs::copy(rest, grown);
  const Run small_import = Peak({program, "-C", grown.string(), "import", small.string()});
  fs::remove_all(grown);
  const fs::path fresh = dir / "fresh";
  fs::create_directories(fresh);
  fs::copy_file(rest / "FIELDS.DBF", fresh / "FIELDS.DBF");
  const Run whole_import = Peak({program, "-C", fresh.string(), "import", csv.string()});
  fs::remove_all(fresh);
  const double csv_kb = static_cast<double>(fs::file_size(csv)) / 1024;
  fs::remove(csv);

  // Both answers once, to be seen side by side.
  const fs::path ours = dir / "ours.txt", theirs = dir / "sqlite.txt";
  Spawn({program, "-C", rest.string(), "stats"}, "", ours.string());
  Spawn({"sqlite3", "-separator", "  ", db.string()}, sql_file.string(), theirs.string());

  std::vector<double> program_times, sqlite_times;
  for (int i = 0; i < 5; ++i) {
    program_times.push_back(Spawn({program, "-C", rest.string(), "stats"}).seconds);
    sqlite_times.push_back(Spawn({"sqlite3", db.string()}, sql_file.string()).seconds);
  }
  const double ours_s = bench::Median(program_times), sqlite_s = bench::Median(sqlite_times);

  const double table_kb = static_cast<double>(table_size) / 1024;
  std::printf("%zu CDs: table %s, CD.CMP %s, CSV %s\n", cds, Mb(table_kb).c_str(),
              Mb(static_cast<double>(fs::file_size(rest / "CD.CMP")) / 1024).c_str(), Mb(csv_kb).c_str());
  auto row = [&](const char* what, const Run& run) {
    std::printf("  %-34s peak %9s  = %.3f x the table   (%.2f s)\n", what,
                Mb(static_cast<double>(run.peak_kb)).c_str(), static_cast<double>(run.peak_kb) / table_kb,
                run.seconds);
  };
  row("export (CSV, artist order, a file)", exported);
  row("stats", counted);
  row("find of a word in 1 CD in 12", found_some);
  row("find of a word in every CD", found_all);
  row("import of 1,000 CDs into it", small_import);
  row("import of its CSV into a new folder", whole_import);
  std::printf("  stats: discotel %.3f s   sqlite3 %.3f s   ratio %.2f\n", ours_s, sqlite_s,
              ours_s / sqlite_s);
  std::fflush(stdout);
  std::printf("  discotel stats (totals):\n");
  std::fflush(stdout);
  std::system(("head -n 4 '" + ours.string() + "' | sed 's/^/    /'").c_str());
  std::printf("  sqlite3 (cds, songs, seconds, cents):\n");
  std::fflush(stdout);
  std::system(("head -n 1 '" + theirs.string() + "' | sed 's/^/    /'").c_str());
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {10000, 100000, 300000});
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("processors: %d\n", CPU_COUNT(&cpus));
  for (size_t cds : sizes) Bench(cds);
}
