// Table store benchmark, run by hand:
//   build-store/bench/store_bench [CD counts...]   (default 10000 100000)
// For each size it writes a generated catalogue into a fresh folder under
// $TMPDIR and times: opening the table and reading every field of every
// record; ReindexCatalogue (the eight index files); appending 10,000 filled records.
// Then it loads the same rows into an sqlite3 database file in the same
// folder and times the eight CREATE INDEX statements over the same keys.
// Heap use during ReindexCatalogue is measured by counting allocations.
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "facilities/clock.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"

namespace {

std::atomic<size_t> g_heap{0};
std::atomic<size_t> g_peak{0};

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  size_t now = g_heap += malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heap -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using bench::Check;
using bench::CheckSql;
using bench::Clock;
using bench::Seconds;

void Run(size_t cds) {
  const std::string dir = bench::FreshFolder("store_bench", cds);
  bench::WriteCatalogue(dir, cds);
  auto fs = facilities::NewPosixFileSystem(dir);
  auto clock = facilities::NewSystemClock();
  store::DbfTable table(*fs, *clock);

  // Open and read every field of every record.
  auto start = Clock::now();
  Check(table.Open("CD"), "open");
  size_t cells = 0;
  double sum = 0;
  std::vector<std::string> names;
  for (const store::Field& f : table.fields()) names.push_back(f.name);
  for (; !table.Eof(); Check(table.Skip(1), "skip")) {
    for (const std::string& name : names) {
      facilities::Value v = table.Get(name).value();
      if (const double* d = std::get_if<double>(&v)) sum += *d;
      ++cells;
    }
  }
  double read_seconds = Seconds(start);

  // ReindexCatalogue: the eight index files in one pass over the table.
  size_t keys = 0;
  for (const store::IndexSpec& index_spec : store::CatalogueIndexes()) {
    keys += store::KeyExpression::Parse(index_spec.expression, table.fields())->width() * table.RecCount();
  }
  size_t heap_before = g_heap.load();
  g_peak = heap_before;
  start = Clock::now();
  Check(table.BuildIndexes(store::CatalogueIndexes()), "index");
  double index_seconds = Seconds(start);
  size_t index_heap = g_peak.load() - heap_before;

  // The same rows and keys in sqlite3.
  sqlite3* db = nullptr;
  CheckSql(sqlite3_open((dir + "/cd.sqlite").c_str(), &db), db, "open");
  bench::LoadIntoSqlite(table, db);
  const char* indexes[] = {
      "CREATE INDEX CD_ART ON CD(ARTIST, TITLE)", "CREATE INDEX CD_CAT ON CD(CATALOG)",
      "CREATE INDEX CD_TITLE ON CD(TITLE)",       "CREATE INDEX CD_TYPE ON CD(TYPE)",
      "CREATE INDEX CD_LABEL ON CD(LABEL)",       "CREATE INDEX CD_REL ON CD(RELEASE)",
      "CREATE INDEX CD_LEN ON CD(LENGTH)",        "CREATE INDEX CD_NUM ON CD(CATALOG)",
  };
  start = Clock::now();
  for (const char* sql : indexes) CheckSql(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
  double sqlite_seconds = Seconds(start);
  sqlite3_close(db);

  // Append 10,000 records, each filled as the add form fills one.
  start = Clock::now();
  for (int i = 0; i < 10000; ++i) {
    Check(table.AppendBlank(), "append");
    Check(table.Replace(store::kArtistField, std::string("NEW ARTIST")), "replace");
    Check(table.Replace(store::kTitleField, std::string("NEW TITLE ") + std::to_string(i)), "replace");
    Check(table.Replace(store::kCatalogField, double(cds + i + 1)), "replace");
    Check(table.Replace(store::kSongCountField, 10.0), "replace");
    for (int s = 1; s <= 10; ++s) {
      Check(table.Replace("SONG" + std::to_string(s), std::string("SONG TITLE")), "replace");
      Check(table.Replace("MINSEC" + std::to_string(s), 3.45), "replace");
    }
    Check(table.Replace(store::kLengthField, 34.50), "replace");
  }
  double append_seconds = Seconds(start);
  table.CloseAll();

  std::printf(
      "%7zu CDs  read %zu fields: %.3f s   INDEX (8 files): %.3f s, heap %.1f MB for %.1f MB of keys   "
      "sqlite3 8x CREATE INDEX: %.3f s   append 10,000: %.3f s   (checksum %.0f)\n",
      cds, cells, read_seconds, index_seconds, index_heap / 1e6, keys / 1e6, sqlite_seconds, append_seconds,
      sum);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {10000, 100000});
  std::printf("sqlite3 %s\n", sqlite3_libversion());
  for (size_t n : sizes) Run(n);
  return 0;
}
