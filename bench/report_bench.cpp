// Report benchmark, run by hand:
//   build-bench/bench/report_bench [CD counts...]   (default 1000 10000 100000)
// For each size it writes a generated catalogue into a fresh folder under
// $TMPDIR, builds CD_ART as start-up does (not timed), and times the short
// report (order "Artist": the temporary index is built and erased inside
// the time) and the condensed report (over CD_ART), each into a print file
// in the folder. In the same run the rows are loaded into an sqlite3
// database file there (not timed) and sqlite3 writes the same lines to a
// file: SELECT of the same fields ORDER BY ARTIST, TITLE over an index,
// each row formatted into the same page layout. For the short report it is
// timed once with CREATE INDEX inside the time (as the report builds its
// index) and once with the index already there. Medians of 5 runs after
// one that is not counted.
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "facilities/clock.h"
#include "facilities/command_shell.h"
#include "facilities/error_report.h"
#include "facilities/printer.h"
#include "facilities/terminal_testing.h"
#include "output/report.h"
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
using bench::Seconds;

// The whole program's context over the folder, printing to `print_file`.
struct Program {
  Program(facilities::FileSystem& fs, const std::string& print_file)
      : printer(facilities::OpenHostPrinter(print_file.c_str())),
        console(terminal),
        clock(facilities::NewSystemClock()),
        table(fs, reporter, *clock),
        out(console, *printer),
        ctx{console, table, out, shell, *clock, state} {}
  std::unique_ptr<facilities::Printer> printer;
  facilities::testing::ScriptedTerminal terminal;
  toolkit::Console console;
  std::unique_ptr<facilities::Clock> clock;
  QuitReporter reporter;
  store::Table table;
  toolkit::OutputRouter out;
  NoShell shell;
  ui::ProgramState state;
  ui::ActionContext ctx;
};

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Numbers formatted as the report formats them.
std::string Number(double v, int decimals) {
  char text[400];
  auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(text, end) : "*";
}

// Moves the page to `row` of the file the way the printer is moved.
struct Paper {
  std::string bytes;
  int row = 0, col = 0;
  void Say(int r, int c, const std::string& text) {
    for (; row < r; ++row) bytes += "\r\n", col = 0;
    if (c < col) bytes += '\r', col = 0;
    bytes.append(static_cast<size_t>(c - col), ' ');
    bytes += text;
    col = c + static_cast<int>(text.size());
  }
  void Eject() { bytes += "\x0c\x0d", row = col = 0; }
};

const char* kColumns =
    "ARTIST, TITLE, TYPE, LABEL, RELEASE, PURCHASE, CATALOG, NO_OF_TRAK, PRICE, FORMAT, LENGTH";

// The short (or condensed) report's lines from sqlite3 into `path`.
void SqliteReport(sqlite3* db, bool condensed, const std::string& path) {
  sqlite3_stmt* stmt = nullptr;
  std::string sql = std::string("SELECT ") + kColumns + " FROM CD ORDER BY ARTIST, TITLE";
  CheckSql(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), db, "select");
  std::FILE* file = std::fopen(path.c_str(), "ab");
  Paper p;
  int count = 0, page = 0;
  auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))); };
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++count;
    const bool heading = condensed ? (count == 1 || count % 60 == 0) : (count == 1 || count % 6 == 0);
    if (heading) {
      if (!condensed || count != 1) p.Eject();
      p.Say(p.row, 1, "[DISCOTEL 3.1]");
      p.Say(p.row + 1, 34, "PAGE " + std::to_string(++page));
      if (condensed) p.Say(p.row + 1, 0, "");
    }
    if (condensed) {
      p.Say(p.row + 1, 1, text(0) + Trim(text(1)));
    } else {
      p.Say(p.row + 1, 1,
            "Artist   : " + text(0) + "    Catalog No:" + Number(sqlite3_column_double(stmt, 6), 0));
      p.Say(p.row + 1, 1, "Title    : " + text(1));
      p.Say(p.row + 1, 1, "Type     : " + text(2));
      p.Say(p.row + 1, 1, "Label    : " + text(3));
      p.Say(p.row + 1, 1, "Released : " + text(4));
      p.Say(p.row + 1, 1, "Purchased: " + text(5));
      p.Say(p.row + 1, 1,
            "Songs (#): " + Number(sqlite3_column_double(stmt, 7), 0) + std::string(38, ' ') +
                "Purchase Price: $");
      p.Say(p.row, 70, Number(sqlite3_column_double(stmt, 8), 2));
      p.Say(p.row + 1, 1,
            "Format   : " + text(9) + std::string(40, ' ') +
                " Total Time:  " + Number(sqlite3_column_double(stmt, 10), 2));
      p.Say(p.row + 1, 20, std::string(40, '*'));
    }
    if (p.bytes.size() > (1 << 16)) {
      std::fwrite(p.bytes.data(), 1, p.bytes.size(), file);
      p.bytes.clear();
    }
  }
  if (condensed) p.Say(p.row + 1, 0, "");
  p.Say(p.row + 1, 30, "<END OF REPORT>");
  p.Eject();
  std::fwrite(p.bytes.data(), 1, p.bytes.size(), file);
  std::fclose(file);
  sqlite3_finalize(stmt);
}

void LoadIntoSqlite(store::Table& table, sqlite3* db) {
  CheckSql(sqlite3_exec(db,
                        "CREATE TABLE CD(ARTIST TEXT, TITLE TEXT, TYPE TEXT, LABEL TEXT, RELEASE TEXT, "
                        "PURCHASE TEXT, CATALOG REAL, NO_OF_TRAK REAL, PRICE REAL, FORMAT TEXT, LENGTH REAL)",
                        nullptr, nullptr, nullptr),
           db, "create");
  CheckSql(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* stmt = nullptr;
  CheckSql(sqlite3_prepare_v2(db, "INSERT INTO CD VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &stmt, nullptr), db,
           "prepare");
  const char* text_fields[] = {store::kArtistField, store::kTitleField,   store::kTypeField,
                               store::kLabelField,  store::kReleaseField, store::kPurchaseField};
  const char* number_fields[] = {store::kCatalogField, store::kSongCountField, store::kPriceField};
  table.Open(store::kCatalogue);
  for (; !table.Eof(); table.Skip(1)) {
    int column = 1;
    for (const char* name : text_fields) {
      std::string s = table.GetText(name);
      sqlite3_bind_text(stmt, column++, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    for (const char* name : number_fields) sqlite3_bind_double(stmt, column++, table.GetNumber(name));
    std::string format = table.GetText(store::kFormatField);
    sqlite3_bind_text(stmt, column++, format.data(), static_cast<int>(format.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(stmt, column++, table.GetNumber(store::kLengthField));
    CheckSql(sqlite3_step(stmt), db, "insert");
    sqlite3_reset(stmt);
  }
  table.CloseAll();
  sqlite3_finalize(stmt);
  CheckSql(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

constexpr int kRuns = 5;

double Time(const std::function<void()>& run, const std::function<void()>& before = nullptr) {
  std::vector<double> times;
  for (int i = 0; i <= kRuns; ++i) {
    if (before) before();
    auto start = Clock::now();
    run();
    if (i > 0) times.push_back(Seconds(start));  // the first run warms up
  }
  return Median(times);
}

void Run(size_t cds) {
  const std::string dir = bench::FreshFolder("report_bench", cds);
  bench::WriteCatalogue(dir, cds);
  auto fs = facilities::NewPosixFileSystem(dir);
  const std::string ours = dir + "/" + facilities::kPrintFile, theirs = dir + "/sqlite.prn";
  Program program(*fs, ours);
  program.table.Open(store::kCatalogue);
  program.table.BuildIndex(store::kArtistIndex, store::kArtistKey);
  program.table.CloseAll();

  auto fresh = [&] { std::filesystem::remove(ours), std::filesystem::remove(theirs); };
  const double short_ours = Time(
      [&] {
        program.terminal.Type({13});  // order: Artist
        output::RunReport(program.ctx, output::ReportKind::kShort);
      },
      fresh);
  const size_t short_bytes = std::filesystem::file_size(ours);
  // What building the report's temporary index alone takes.
  const double index_ours = Time([&] {
    program.table.Open(store::kCatalogue);
    program.table.BuildIndex(store::kReportIndex, store::kArtistKey);
    program.table.CloseAll();
  });
  std::filesystem::remove(dir + "/" + store::kReportIndexFile);
  // What reading the printed fields through CD_ART alone takes, without
  // printing: the table store's share of the reports (by name, and by
  // field references as the reports read them).
  const double walk_ours = Time([&] {
    store::Table& t = program.table;
    t.Open(store::kCatalogue);
    t.AttachIndex(store::kArtistIndex);
    size_t bytes = 0;
    for (t.GoTop(); !t.Eof(); t.Skip(1)) {
      for (const char* name : {store::kArtistField, store::kTitleField, store::kTypeField, store::kLabelField,
                               store::kReleaseField, store::kPurchaseField, store::kFormatField}) {
        bytes += t.GetText(name).size();
      }
      for (const char* name :
           {store::kCatalogField, store::kSongCountField, store::kPriceField, store::kLengthField})
        bytes += t.GetNumber(name) > 0;
    }
    t.CloseAll();
    if (bytes == 0) std::printf("(no fields read)\n");
  });
  // The same through field references looked up once, as the reports read.
  const double walk_refs_ours = Time([&] {
    store::Table& t = program.table;
    t.Open(store::kCatalogue);
    t.AttachIndex(store::kArtistIndex);
    std::vector<store::Table::FieldRef> texts, numbers;
    for (const char* name : {store::kArtistField, store::kTitleField, store::kTypeField, store::kLabelField,
                             store::kReleaseField, store::kPurchaseField, store::kFormatField})
      texts.emplace_back(name);
    for (const char* name :
         {store::kCatalogField, store::kSongCountField, store::kPriceField, store::kLengthField})
      numbers.emplace_back(name);
    size_t bytes = 0;
    for (t.GoTop(); !t.Eof(); t.Skip(1)) {
      for (auto& field : texts) bytes += t.Text(field).size();
      for (auto& field : numbers) bytes += t.Number(field) > 0;
    }
    t.CloseAll();
    if (bytes == 0) std::printf("(no fields read)\n");
  });
  const double condensed_ours =
      Time([&] { output::RunReport(program.ctx, output::ReportKind::kCondensed); }, fresh);
  const size_t condensed_bytes = std::filesystem::file_size(ours);

  sqlite3* db = nullptr;
  CheckSql(sqlite3_open((dir + "/cd.sqlite").c_str(), &db), db, "open");
  LoadIntoSqlite(program.table, db);
  auto drop = [&] {
    fresh();
    CheckSql(sqlite3_exec(db, "DROP INDEX IF EXISTS CD_ART", nullptr, nullptr, nullptr), db, "drop");
  };
  const double short_sqlite_build = Time(
      [&] {
        CheckSql(sqlite3_exec(db, "CREATE INDEX CD_ART ON CD(ARTIST, TITLE)", nullptr, nullptr, nullptr), db,
                 "index");
        SqliteReport(db, false, theirs);
      },
      drop);
  const size_t short_sqlite_bytes = std::filesystem::file_size(theirs);
  const double short_sqlite = Time([&] { SqliteReport(db, false, theirs); }, fresh);
  const double condensed_sqlite = Time([&] { SqliteReport(db, true, theirs); }, fresh);
  const size_t condensed_sqlite_bytes = std::filesystem::file_size(theirs);
  sqlite3_close(db);

  std::printf(
      "%7zu CDs  short: %.4f s (%.1f MB, temp.ntx %.4f s)  sqlite3 %.4f s with CREATE INDEX, %.4f s index "
      "ready  "
      "ratio %.2f / %.2f   condensed: %.4f s (%.1f MB)  sqlite3 %.4f s  ratio %.2f   "
      "reading the fields through CD_ART alone: %.4f s (by reference %.4f s)%s\n",
      cds, short_ours, short_bytes / 1e6, index_ours, short_sqlite_build, short_sqlite,
      short_ours / short_sqlite_build, short_ours / short_sqlite, condensed_ours, condensed_bytes / 1e6,
      condensed_sqlite, condensed_ours / condensed_sqlite, walk_ours, walk_refs_ours,
      short_bytes == short_sqlite_bytes && condensed_bytes == condensed_sqlite_bytes ? ""
                                                                                     : "  (sizes differ!)");
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {1000, 10000, 100000});
  std::printf("sqlite3 %s; medians of 5 runs after one more; ratio = ours / sqlite3\n", sqlite3_libversion());
  for (size_t n : sizes) Run(n);
  return 0;
}
