// The cost of the history, in one run:
//
// 1. The shut-down's packing for a catalogue of N CDs (default 100,000,
//    about 243 MB of table and 60 MB of archive) on a real folder, by the
//    program's own routines: with the history, PackIntoArchive (CD.DBF
//    compressed into CD.CMP.NEW, installed: the archive the run began
//    from, set aside at its start, kept as a generation, the CRC-32C read
//    back, the manifest written, old generations pruned), then CD.DBF
//    erased; without it, as before the history, CompressTable (CD.DBF
//    compressed straight over CD.CMP), then CD.DBF erased. One byte of the
//    table changes before each run, so that every run with the history
//    makes a generation (DISCOTEL_KEEP=3, so each run from the fourth also
//    prunes one). The two ways alternate in two folders, each run after a
//    sync(); medians.
// 2. CRC-32C over the archive, and `sha256sum` of the same file, for the
//    choice of checksum.
// 3. The difference of two catalogues of N CDs (1 % removed, 1 % added,
//    1 % changed), as whole commands, alternating: `discotel history diff
//    G1 G2` over two generations (expanding both archives, diffing,
//    printing every CD that differs) against the sqlite3 shell printing
//    catalog number, artist and title of A EXCEPT B and B EXCEPT A over
//    the same rows in a database file (loading not timed); then in this
//    process, DiffCatalogues against the same EXCEPTs through the library
//    on a database in memory.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/catalogue_files.h"
#include "bench/bench_support.h"
#include "bench/catalogue_generator.h"
#include "facilities/clock.h"
#include "facilities/processors.h"
#include "store/archive/codec.h"
#include "store/format/dbf_format.h"
#include "store/history/catalogue_diff.h"
#include "store/history/checksum.h"
#include "store/history/generations.h"

namespace {

using bench::Check;
using bench::Clock;
using bench::Seconds;

void WriteSynced(facilities::FileSystem& fs, const std::string& name, const std::vector<uint8_t>& bytes) {
  auto file = fs.Open(name, facilities::OpenMode::kCreate);
  Check(file.status(), "create");
  Check(file.value()->WriteAt(0, bytes), "write");
  Check(file.value()->Sync(), "sync");
}

// B from A: every 100th record removed, every 100th (from the 50th) changed
// in its price, and N/100 new records appended.
std::vector<uint8_t> Changed(const std::vector<uint8_t>& a, size_t cds) {
  auto header = store::ParseTableHeader(a, a.size());
  Check(header.status(), "header");
  size_t start = header->header_length, length = header->record_length;
  const store::Field* price = nullptr;
  for (const store::Field& f : header->fields) {
    if (f.name == "PRICE") price = &f;
  }
  std::vector<uint8_t> b(a.begin(), a.begin() + static_cast<ptrdiff_t>(start));
  uint32_t count = 0;
  for (size_t i = 0; i < cds; ++i) {
    if (i % 100 == 0) continue;
    size_t at = b.size();
    b.insert(b.end(), a.begin() + static_cast<ptrdiff_t>(start + i * length),
             a.begin() + static_cast<ptrdiff_t>(start + (i + 1) * length));
    if (i % 100 == 50) std::memcpy(b.data() + at + price->offset, "  123.45", std::min(8, price->width));
    ++count;
  }
  std::vector<uint8_t> extra = bench::GenerateCatalogue(cds / 100, 99);
  b.insert(b.end(), extra.begin() + static_cast<ptrdiff_t>(start), extra.end() - 1);
  count += static_cast<uint32_t>(cds / 100);
  b.push_back(store::dbf::kEndOfFile);
  store::PutRecordCount(b.data(), count);
  return b;
}

// Every field of every record into a new table `name` of `db`: N fields as
// REAL, the others as TEXT, trimmed, read straight from the table's bytes.
void LoadAs(const store::history::CatalogueTable& table, sqlite3* db, const char* name) {
  const auto& fields = table.header().fields;
  std::string create = std::string("CREATE TABLE ") + name + "(";
  std::string insert = std::string("INSERT INTO ") + name + " VALUES(";
  for (size_t f = 0; f < fields.size(); ++f) {
    create += (f ? "," : "") + fields[f].name + (fields[f].type == 'N' ? " REAL" : " TEXT");
    insert += f ? ",?" : "?";
  }
  bench::CheckSql(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db, "create");
  bench::CheckSql(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* stmt = nullptr;
  bench::CheckSql(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr), db, "prepare");
  for (uint32_t i = 0; i < table.count(); ++i) {
    for (size_t f = 0; f < fields.size(); ++f) {
      std::string_view value = table.Value(i, static_cast<int>(f));
      int column = static_cast<int>(f + 1);
      if (fields[f].type == 'N') {
        sqlite3_bind_double(stmt, column,
                            value.empty() ? 0.0 : std::strtod(std::string(value).c_str(), nullptr));
      } else {
        sqlite3_bind_text(stmt, column, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      }
    }
    bench::CheckSql(sqlite3_step(stmt), db, "insert");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  bench::CheckSql(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

// Runs the shell command `command`; the number of lines it printed that
// begin with one of `marks` (all lines when empty), -1 when it failed.
long long CountLines(const std::string& command, const std::string& marks) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long long lines = 0;
  char line[4096];
  bool at_start = true;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (at_start && (marks.empty() || (std::strchr(marks.c_str(), line[0]) != nullptr && line[1] == ' ')))
      ++lines;
    at_start = std::strchr(line, '\n') != nullptr;
  }
  return ::pclose(pipe) == 0 ? lines : -1;
}

long long Count(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  bench::CheckSql(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, "prepare");
  bench::CheckSql(sqlite3_step(stmt), db, "step");
  long long n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  size_t cds = bench::Sizes(argc, argv, {100000}).front();
  constexpr int kRuns = 9;
  std::string dir = bench::FreshFolder("history_bench", cds);
  auto fs = facilities::NewPosixFileSystem(dir);
  std::vector<uint8_t> table = bench::GenerateCatalogue(cds);
  auto header = store::ParseTableHeader(table, table.size());
  Check(header.status(), "header");

  std::printf("processors usable: %u\n", facilities::UsableProcessors());
  // 1. Shut-down with and without the history.
  auto first = store::archive::ImplodeBytes(table);
  Check(first.status(), "implode");
  ::setenv("DISCOTEL_KEEP", "3", 1);
  std::string dir_with = dir + "/with", dir_without = dir + "/without";
  std::filesystem::create_directories(dir_with);
  std::filesystem::create_directories(dir_without);
  auto fs_with = facilities::NewPosixFileSystem(dir_with);
  auto fs_without = facilities::NewPosixFileSystem(dir_without);
  WriteSynced(*fs_with, "CD.CMP", first.value());
  WriteSynced(*fs_without, "CD.CMP", first.value());
  auto clock = facilities::NewSystemClock();
  std::vector<double> with, without;
  size_t generations_made = 0;
  for (int run = 0; run < 2 * kRuns; ++run) {
    bool history = run % 2 == 1;
    facilities::FileSystem& files = history ? *fs_with : *fs_without;
    table[header->header_length + 1 + static_cast<size_t>(run)] ^= 1;  // a changed table every time
    // The start-up's part, untimed: CD.CMP set aside (with) or erased
    // (without), the run's table in CD.DBF.
    if (history) {
      Check(store::history::SetAsideAtStartUp(files, 1798286400 + run, 3).status(), "set aside");
    } else {
      Check(files.Remove("CD.CMP"), "erase");
    }
    WriteSynced(files, "CD.DBF", table);
    // Each run starts with nothing left to write, so that neither way pays
    // for what the one before left behind (the blocks of a replaced or
    // pruned archive that a rename or removal freed).
    ::sync();
    Clock::time_point t0 = Clock::now();
    if (history) {
      auto report = app::PackIntoArchive(files, *clock);
      Check(report.status(), "pack with the history");
      if (report->generation) ++generations_made;
    } else {
      Check(app::CompressTable(files, *clock), "pack");
    }
    Check(files.Remove("CD.DBF"), "erase the table");
    Check(files.SyncFolder(), "sync folder");
    (history ? with : without).push_back(Seconds(t0));
  }
  if (generations_made != static_cast<size_t>(kRuns)) {
    Check(facilities::Status::IoError("a run with the history made no generation"), "generations");
  }
  double w = bench::Median(with), wo = bench::Median(without);
  std::printf("shut-down, %zu CDs (%.0f MB table, %.1f MB archive), median of %d, alternating:\n", cds,
              table.size() / 1e6, first->size() / 1e6, kRuns);
  std::printf("  without history %.3f s, with history %.3f s: %+.2f %%\n", wo, w, 100.0 * (w - wo) / wo);
  std::printf("  runs without:");
  for (double t : without) std::printf(" %.3f", t);
  std::printf("\n  runs with:   ");
  for (double t : with) std::printf(" %.3f", t);
  std::printf("\n");

  // 1b. The history's own step on its own, alternating with what it
  // replaces: the finished archive installed (set-aside archive kept as a
  // generation, manifest, pruning, the checksum counted while writing as
  // the shut-down does) against a rename over CD.CMP and a sync.
  std::vector<double> install_step, rename_step;
  for (int run = 0; run < 2 * kRuns; ++run) {
    bool history = run % 2 == 1;
    facilities::FileSystem& files = history ? *fs_with : *fs_without;
    table[header->header_length + 1 + static_cast<size_t>(run)] ^= 1;
    auto archive = store::archive::ImplodeBytes(table);
    Check(archive.status(), "implode");
    if (history) Check(store::history::SetAsideAtStartUp(files, 1798290000 + run, 3).status(), "set aside");
    WriteSynced(files, app::kStagedArchive, archive.value());
    const uint32_t crc = store::history::Crc32c(archive.value());
    ::sync();
    Clock::time_point t0 = Clock::now();
    if (history) {
      store::history::InstallOptions options;
      options.now = 1798290000 + run;
      options.keep = 3;
      options.written = store::history::WrittenArchive{crc, std::nullopt};
      options.previous = store::history::HistoryPath(store::history::kOpenedArchive);
      auto report = store::history::InstallArchive(files, app::kStagedArchive, options);
      Check(report.status(), "install");
    } else {
      Check(files.Rename(app::kStagedArchive, "CD.CMP"), "rename");
      Check(files.SyncFolder(), "sync folder");
    }
    (history ? install_step : rename_step).push_back(Seconds(t0));
  }
  const double extra = bench::Median(install_step) - bench::Median(rename_step);
  std::printf(
      "  the last step alone: rename and sync %.1f ms, install with the history %.1f ms:"
      " %.1f ms more, %+.2f %% of the shut-down without history\n",
      1e3 * bench::Median(rename_step), 1e3 * bench::Median(install_step), 1e3 * extra, 100.0 * extra / wo);

  // 2. The checksum.
  std::vector<double> crc_times;
  uint32_t crc = 0;
  for (int run = 0; run < kRuns; ++run) {
    Clock::time_point t0 = Clock::now();
    crc = store::history::Crc32c(first.value());
    crc_times.push_back(Seconds(t0));
  }
  Clock::time_point p0 = Clock::now();
  uint32_t portable = store::history::Crc32cPortable(first.value());
  double portable_time = Seconds(p0);
  if (portable != crc) Check(facilities::Status::Corrupt("the two CRC-32C differ"), "crc");
  std::string archive_path = dir + "/CD.CMP";
  bench::WriteFile(archive_path, first.value());
  std::string sha = "sha256sum " + archive_path + " > /dev/null";
  std::vector<double> sha_times;
  for (int run = 0; run < 3; ++run) {
    Clock::time_point t0 = Clock::now();
    if (std::system(sha.c_str()) != 0) break;
    sha_times.push_back(Seconds(t0));
  }
  double mb = first->size() / 1e6;
  std::printf("checksum of the %.1f MB archive: CRC-32C %.1f ms (%.0f MB/s), by table %.1f ms (%.0f MB/s)",
              mb, 1e3 * bench::Median(crc_times), mb / bench::Median(crc_times), 1e3 * portable_time,
              mb / portable_time);
  if (!sha_times.empty()) {
    std::printf(", sha256sum %.1f ms (%.0f MB/s, process start included)", 1e3 * bench::Median(sha_times),
                mb / bench::Median(sha_times));
  }
  std::printf("\n");

  // 3. The difference.
  std::vector<uint8_t> a = bench::GenerateCatalogue(cds);
  std::vector<uint8_t> b = Changed(a, cds);
  auto archive_a = store::archive::ImplodeBytes(a);
  auto archive_b = store::archive::ImplodeBytes(b);
  Check(archive_a.status(), "implode a");
  Check(archive_b.status(), "implode b");
  std::vector<double> decode_times, diff_times;
  store::history::CatalogueDiff diff;
  for (int run = 0; run < 3; ++run) {
    Clock::time_point t0 = Clock::now();
    auto ta = store::history::CatalogueTable::FromArchiveBytes(archive_a.value());
    auto tb = store::history::CatalogueTable::FromArchiveBytes(archive_b.value());
    Check(ta.status(), "decode a");
    Check(tb.status(), "decode b");
    Clock::time_point t1 = Clock::now();
    diff = store::history::DiffCatalogues(ta.value(), tb.value());
    diff_times.push_back(Seconds(t1));
    decode_times.push_back(Seconds(t0, t1));
  }
  sqlite3* db = nullptr;
  bench::CheckSql(
      sqlite3_open(std::getenv("HISTORY_BENCH_DB") ? std::getenv("HISTORY_BENCH_DB") : ":memory:", &db), db,
      "open");
  {
    auto ta = store::history::CatalogueTable::FromTableBytes(a);
    auto tb = store::history::CatalogueTable::FromTableBytes(b);
    Check(ta.status(), "table a");
    Check(tb.status(), "table b");
    LoadAs(ta.value(), db, "A");
    LoadAs(tb.value(), db, "B");
  }
  std::printf(
      "sqlite rows: A %lld (%lld distinct), B %lld (%lld distinct)\n", Count(db, "SELECT count(*) FROM A"),
      Count(db, "SELECT count(*) FROM (SELECT DISTINCT * FROM A)"), Count(db, "SELECT count(*) FROM B"),
      Count(db, "SELECT count(*) FROM (SELECT DISTINCT * FROM B)"));
  std::vector<double> sql_times;
  long long gone = 0, came = 0;
  for (int run = 0; run < 3; ++run) {
    Clock::time_point t0 = Clock::now();
    gone = Count(db, "SELECT count(*) FROM (SELECT * FROM A EXCEPT SELECT * FROM B)");
    came = Count(db, "SELECT count(*) FROM (SELECT * FROM B EXCEPT SELECT * FROM A)");
    sql_times.push_back(Seconds(t0));
  }
  sqlite3_close(db);
  // Both found the same rows: sqlite's rows only in A are the removed and
  // the old side of the changed CDs.
  if (static_cast<size_t>(gone) != diff.removed.size() + diff.changed.size() ||
      static_cast<size_t>(came) != diff.added.size() + diff.changed.size()) {
    std::fprintf(stderr,
                 "the differences disagree: sqlite %lld / %lld, diff %zu removed %zu added %zu changed\n",
                 gone, came, diff.removed.size(), diff.added.size(), diff.changed.size());
    std::filesystem::remove_all(dir);
    return 1;
  }
  // The same as whole commands: discotel over two generations in a folder,
  // the sqlite3 shell over a database file of the same rows.
  const std::string folder = dir + "/diff";
  std::filesystem::create_directories(folder + "/CD.HISTORY");
  bench::WriteFile(folder + "/CD.HISTORY/2026-01-01T00-00-00.CMP", archive_a.value());
  bench::WriteFile(folder + "/CD.HISTORY/2026-01-01T00-00-10.CMP", archive_b.value());
  bench::WriteFile(folder + "/CD.CMP", archive_b.value());
  const std::string db_file = dir + "/diff.sqlite";
  {
    sqlite3* file_db = nullptr;
    bench::CheckSql(sqlite3_open(db_file.c_str(), &file_db), file_db, "open file");
    auto ta = store::history::CatalogueTable::FromTableBytes(a);
    auto tb = store::history::CatalogueTable::FromTableBytes(b);
    LoadAs(ta.value(), file_db, "A");
    LoadAs(tb.value(), file_db, "B");
    sqlite3_close(file_db);
  }
  const std::string discotel_command = std::string(DISCOTEL_PROGRAM) + " -C " + folder +
                                       " history diff 2026-01-01T00-00-00 2026-01-01T00-00-10";
  const std::string sqlite_command =
      "sqlite3 " + db_file +
      " 'SELECT CATALOG, ARTIST, TITLE FROM (SELECT * FROM A EXCEPT SELECT * FROM B);"
      " SELECT CATALOG, ARTIST, TITLE FROM (SELECT * FROM B EXCEPT SELECT * FROM A);'";
  std::vector<double> command_times, shell_times;
  long long listed = 0, shell_rows = 0;
  for (int run = 0; run < 5; ++run) {
    Clock::time_point t0 = Clock::now();
    listed = CountLines(discotel_command, "-+~");
    command_times.push_back(Seconds(t0));
    Clock::time_point t1 = Clock::now();
    shell_rows = CountLines(sqlite_command, "");
    shell_times.push_back(Seconds(t1));
  }
  // discotel lists a changed CD once, sqlite3 as a row on each side.
  if (listed < 0 || shell_rows < 0 ||
      static_cast<size_t>(listed) != diff.removed.size() + diff.added.size() + diff.changed.size() ||
      static_cast<size_t>(shell_rows) != diff.removed.size() + diff.added.size() + 2 * diff.changed.size()) {
    std::fprintf(stderr, "the whole commands disagree: discotel %lld CDs, sqlite3 %lld rows\n", listed,
                 shell_rows);
    std::filesystem::remove_all(dir);
    return 1;
  }
  double c = bench::Median(command_times), sh = bench::Median(shell_times);
  std::printf("history diff of two %zu-CD generations as whole commands, median of 5, alternating:\n", cds);
  std::printf(
      "  discotel history diff %.3f s (%lld CDs listed), sqlite3 EXCEPT both ways %.3f s (%lld rows): "
      "%.2fx\n",
      c, listed, sh, shell_rows, sh / c);

  double d = bench::Median(diff_times), s = bench::Median(sql_times);
  std::printf(
      "in this process: difference of two %zu-CD catalogues (%zu removed, %zu added, %zu changed), median of "
      "3:\n",
      cds, diff.removed.size(), diff.added.size(), diff.changed.size());
  std::printf(
      "  DiffCatalogues %.3f s, sqlite3 EXCEPT both ways %.3f s: %.2fx; expanding both archives first %.3f "
      "s\n",
      d, s, s / d, bench::Median(decode_times));
  std::filesystem::remove_all(dir);
  return 0;
}
