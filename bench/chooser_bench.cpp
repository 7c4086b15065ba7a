// Record chooser benchmark, run by hand:
//   taskset -c 2 build-bench/bench/chooser_bench [CD counts...]   (default 10000 100000 300000)
// For each size it writes a generated catalogue into a fresh folder under
// $TMPDIR and builds CD_ART (not timed). Each run then starts as the
// program does (not timed, but shown as "start-up check"): a table of its
// own, which opens CD, reads and checks CD_ART and finishes deletes, as
// start-up does when CD_ART is there. Then, through EditRecords on a
// terminal that notes the time of every wait for a key:
//   open+End: the first chooser of that run, from the call (the Enter on
//          "Edit A Record") until the list, after End, waits on its last
//          row, and then the Esc until EditRecords has closed the list and
//          returned (also split: open until the first wait, End until the
//          next);
//   letter: from "Z" typed on the first row (the jump to the last artist,
//          past every other row) until the list waits again, and then the
//          Esc until EditRecords has closed the list and returned.
// The same ARTIST and TITLE rows, with each record's other bytes beside
// them, are loaded into an sqlite3 database file there (not timed), with an
// index on (ARTIST, TITLE), and timed:
//   sqlite artist: SELECT ARTIST ORDER BY ARTIST, every row's artist read
//                  through the index, as a jump by the artist's first letter
//                  needs;
//   F3:    the search entry opened on the first row and "quixotry" typed,
//          a word of the one title that only the last row holds (record
//          1's, given an artist that sorts last): from the first letter
//          until the list, on the last row, waits after the last one.
//   sqlite window: the first eight rows and the last eight (ORDER BY ...
//                  DESC LIMIT 8) made into list texts, as a list that reads
//                  only what it shows needs;
//   sqlite all:    SELECT ARTIST, TITLE ORDER BY ARTIST, TITLE, every row
//                  made into its list text, as a list built at once needs.
// Runs are interleaved (the program's, then sqlite3's, six times; the first
// not counted) and give medians. Nothing the anchors made is freed before
// the last run, and the allocator merges what was freed before each timed
// region (untimed), so that no timed region pays for an earlier one's frees.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "facilities/clock.h"
#include "facilities/command_shell.h"
#include "facilities/error_report.h"
#include "facilities/keys.h"
#include "facilities/printer.h"
#include "facilities/processors.h"
#include "records/artist_order.h"
#include "records/chooser.h"
#include "records/delete.h"
#include "records/edit.h"
#include "store/catalogue_names.h"
#include "store/table.h"
#include "toolkit/console.h"
#include "toolkit/console_output.h"
#include "ui/action_context.h"

namespace {

using bench::CheckSql;
using bench::Clock;
using bench::Median;
using bench::NoShell;
using bench::QuitReporter;

// Plays keys and notes the time of every wait for one; the screen shown at
// the last wait is kept.
class TimingTerminal final : public facilities::Terminal {
 public:
  void Present(const facilities::ScreenBuffer& screen) override { shown = screen; }
  std::optional<int> ReadKey(bool wait) override {
    if (!wait) return std::nullopt;
    waits.push_back(Clock::now());
    if (keys.empty()) {
      std::fprintf(stderr, "the benchmark ran out of keys\n");
      std::exit(1);
    }
    int key = keys.front();
    keys.pop_front();
    return key;
  }
  void SetAbortEnabled(bool) override {}
  std::deque<int> keys;
  std::vector<Clock::time_point> waits;
  facilities::ScreenBuffer shown;
};

struct Program {
  explicit Program(facilities::FileSystem& fs)
      : console(terminal),
        clock(facilities::NewSystemClock()),
        printer(facilities::OpenHostPrinter("/dev/null")),
        table(fs, reporter, *clock),
        out(console, *printer),
        ctx{console, table, out, shell, *clock, state} {}
  TimingTerminal terminal;
  toolkit::Console console;
  std::unique_ptr<facilities::Clock> clock;
  std::unique_ptr<facilities::Printer> printer;
  QuitReporter reporter;
  store::Table table;
  toolkit::OutputRouter out;
  NoShell shell;
  ui::ProgramState state;
  ui::ActionContext ctx;
};

void LoadIntoSqlite(store::Table& table, sqlite3* db) {
  CheckSql(sqlite3_exec(db, "CREATE TABLE CD(ARTIST TEXT, TITLE TEXT, REST BLOB)", nullptr, nullptr, nullptr),
           db, "create");
  CheckSql(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* stmt = nullptr;
  CheckSql(sqlite3_prepare_v2(db, "INSERT INTO CD VALUES(?,?,?)", -1, &stmt, nullptr), db, "prepare");
  table.Open(store::kCatalogue);
  // The other fields' bytes, so that sqlite3's table is as large as ours.
  std::string rest(2431 - 81, 'x');
  for (; !table.Eof(); table.Skip(1)) {
    std::string artist = table.GetText(store::kArtistField), title = table.GetText(store::kTitleField);
    sqlite3_bind_text(stmt, 1, artist.data(), static_cast<int>(artist.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 3, rest.data(), static_cast<int>(rest.size()), SQLITE_STATIC);
    CheckSql(sqlite3_step(stmt), db, "insert");
    sqlite3_reset(stmt);
  }
  table.CloseAll();
  sqlite3_finalize(stmt);
  CheckSql(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  CheckSql(sqlite3_exec(db, "CREATE INDEX CD_ART ON CD(ARTIST, TITLE)", nullptr, nullptr, nullptr), db,
           "index");
}

// Rows of `sql` made into list texts; returns how many.
size_t SqliteRows(sqlite3* db, const char* sql, std::vector<std::string>& rows) {
  sqlite3_stmt* stmt = nullptr;
  CheckSql(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), db, "select");
  size_t n = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows.push_back(records::ChooserRow(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                       reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))));
    ++n;
  }
  sqlite3_finalize(stmt);
  return n;
}

constexpr int kRuns = 5;

// Each query's rows, kept to the end of the runs.
using Kept = std::deque<std::vector<std::string>>;

size_t SqliteArtists(sqlite3* db, Kept& kept) {
  sqlite3_stmt* stmt = nullptr;
  CheckSql(sqlite3_prepare_v2(db, "SELECT ARTIST FROM CD ORDER BY ARTIST", -1, &stmt, nullptr), db, "select");
  size_t n = 0, letters = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* artist = sqlite3_column_text(stmt, 0);
    letters += artist != nullptr && artist[0] == 'Z';
    ++n;
  }
  sqlite3_finalize(stmt);
  kept.emplace_back().push_back(std::to_string(letters));
  return n;
}

// Small blocks freed by what ran before (a list closed, a query's rows)
// are merged by the allocator at its next large request: that is done
// here, untimed, before every timed region of either side, so that none
// pays for the one before it.
void SettleFrees() {
  void* volatile block = std::malloc(4096);
  std::free(block);
}

// What start-up does to the table before the menu, where CD_ART is there.
void StartUp(store::Table& table) {
  table.Open(store::kCatalogue);
  records::CheckArtistOrder(table);
  table.CloseAll();
  records::FinishDeletes(table);
}

void Run(size_t cds) {
  const std::string dir = bench::FreshFolder("chooser_bench", cds);
  bench::WriteCatalogue(dir, cds);
  auto fs = facilities::NewPosixFileSystem(dir);
  {
    Program setup(*fs);
    setup.table.Open(store::kCatalogue);
    setup.table.Goto(1);
    bench::Check(setup.table.raw().Replace(store::kArtistField, std::string("ZZZZZZ")),
                 "plant the last artist");
    bench::Check(setup.table.raw().Replace(store::kTitleField, std::string("THE QUIXOTRY OF IT")),
                 "plant the title");
    setup.table.BuildIndex(store::kArtistIndex, store::kArtistKey);
    setup.table.CloseAll();
  }
  sqlite3* db = nullptr;
  CheckSql(sqlite3_open((dir + "/cd.sqlite").c_str(), &db), db, "open");
  {
    Program loader(*fs);
    LoadIntoSqlite(loader.table, db);
  }
  // One program per run, each started before the runs, so that every
  // open+End is the first of its run and no start-up frees anything just
  // before a timed region. All are kept to the end.
  std::deque<Program> programs;
  std::vector<double> start_up;
  for (int i = 0; i <= kRuns; ++i) {
    Program& started = programs.emplace_back(*fs);
    auto start = Clock::now();
    StartUp(started.table);
    if (i > 0) start_up.push_back(bench::Seconds(start));
  }

  namespace k = facilities::keys;
  std::vector<double> open, end, open_end, letter, search, artist, window, all;
  bool search_reached_last = true;
  std::string last_row, sqlite_last;
  Kept kept;
  for (int i = 0; i <= kRuns; ++i) {
    Program& program = programs[static_cast<size_t>(i)];
    TimingTerminal& t = program.terminal;
    t.waits.clear();
    t.keys = {k::kEnd, k::kEsc};
    SettleFrees();
    auto start = Clock::now();
    records::EditRecords(program.ctx);
    auto closed = Clock::now();
    // The last row is highlighted in the enhanced colour on the list's last
    // row; keep its text to check that the end was reached.
    last_row = t.shown.RowText(20, 11, 63);
    if (i > 0) {
      open.push_back(bench::Seconds(start, t.waits[0]));
      end.push_back(bench::Seconds(t.waits[0], t.waits[1]));
      open_end.push_back(bench::Seconds(start, closed));
    }

    SettleFrees();
    auto artist_start = Clock::now();
    size_t n = SqliteArtists(db, kept);
    auto artist_done = Clock::now();
    if (n != cds) std::exit(1);

    t.waits.clear();
    t.keys = {'Z', k::kEsc};
    SettleFrees();
    records::EditRecords(program.ctx);
    closed = Clock::now();
    if (i > 0) letter.push_back(bench::Seconds(t.waits[0], closed));
    t.waits.clear();
    t.keys = {k::kF3, 'q', 'u', 'i', 'x', 'o', 't', 'r', 'y', k::kEnter, k::kEsc};
    SettleFrees();
    records::EditRecords(program.ctx);
    // waits[1]: the entry waits for the first letter; waits[9]: after the last.
    if (i > 0) search.push_back(bench::Seconds(t.waits[1], t.waits[9]));
    search_reached_last =
        search_reached_last && t.shown.RowText(20, 11, 63).find("QUIXOTRY") != std::string::npos;

    SettleFrees();
    auto window_start = Clock::now();
    SqliteRows(db, "SELECT ARTIST, TITLE FROM CD ORDER BY ARTIST, TITLE LIMIT 8", kept.emplace_back());
    SqliteRows(db, "SELECT ARTIST, TITLE FROM CD ORDER BY ARTIST DESC, TITLE DESC LIMIT 8", kept.back());
    auto window_done = Clock::now();
    kept.emplace_back().reserve(cds);
    SettleFrees();
    auto all_start = Clock::now();
    n = SqliteRows(db, "SELECT ARTIST, TITLE FROM CD ORDER BY ARTIST, TITLE", kept.back());
    auto all_done = Clock::now();
    if (n != cds) std::exit(1);
    sqlite_last = kept.back().back();
    if (i > 0) {
      artist.push_back(bench::Seconds(artist_start, artist_done));
      window.push_back(bench::Seconds(window_start, window_done));
      all.push_back(bench::Seconds(all_start, all_done));
    }
  }
  sqlite3_close(db);
  kept.clear();
  programs.clear();
  sqlite_last.resize(53, ' ');
  const double oe = Median(open_end), l = Median(letter), a = Median(artist), w = Median(window),
               al = Median(all), f3 = Median(search);
  std::printf(
      "%7zu CDs  start-up check %.5f s | open+End %.5f s (open %.5f, End %.5f)  letter Z %.5f s  F3 to the "
      "last row %.5f s%s | "
      "sqlite3 window %.5f s  artists %.5f s  all rows %.5f s | (open+End)/window %.2f  letter/artists %.2f  "
      "letter/all %.2f%s\n",
      cds, Median(start_up), oe, Median(open), Median(end), l, f3,
      search_reached_last ? "" : " (not reached!)", w, a, al, oe / w, l / a, l / al,
      sqlite_last == last_row ? "" : "  (last rows differ!)");
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {10000, 100000, 300000});
  std::printf(
      "sqlite3 %s; %u processors; interleaved, medians of 5 runs after one more; ratio = ours / sqlite3\n",
      sqlite3_libversion(), facilities::UsableProcessors());
  for (size_t n : sizes) Run(n);
  return 0;
}
