/*
 * Gives the benchmarks their timing, input files, shell runs and sqlite copy, and ends the process
 * with status 1 as soon as a checked step fails. Callers therefore need no error paths of their
 * own. Generated bytes go through WriteFile into a folder, and LoadIntoSqlite reads an open table
 * row by row into a database the caller owns.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <variant>

#include "bench/catalogue_generator.h"

namespace bench {

double Seconds(Clock::time_point since) { return Seconds(since, Clock::now()); }

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  // Needs at least one time. Five values give index 2, the third smallest; the sort works on a
  // copy, so the caller's order stays.
  return times[times.size() / 2];
}

void Check(const facilities::Status& status, const char* what) {
  if (!status.ok()) {
    std::fprintf(stderr, "%s: %s\n", what, status.ToString().c_str());
    std::exit(1);
  }
}

void RunOrExit(const std::string& line) {
  const int status = std::system(line.c_str());
  if (status != 0) {
    // On POSIX this is the raw wait status, so a command that exits with 1 is shown as 256.
    std::fprintf(stderr, "failed (%d): %s\n", status, line.c_str());
    std::exit(1);
  }
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

long PeakKilobytes(const std::string& line, const std::string& report) {
  // The line goes in unquoted for the shell to split, so of "a; b" only a would be measured.
  RunOrExit("/usr/bin/time -f %M -o " + Quoted(report) + " " + line);
  std::ifstream in(report);
  long kb = 0;
  if (!(in >> kb)) {
    std::fprintf(stderr, "no peak memory for: %s\n", line.c_str());
    std::exit(1);
  }
  return kb;
}

void CheckSql(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

std::vector<size_t> Sizes(int argc, char** argv, std::vector<size_t> defaults) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  return sizes.empty() ? defaults : sizes;
}

std::string FreshFolder(const std::string& name, size_t cds) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + "_" +
                    std::to_string(cds);
  // Clears leftovers when a process id comes round again or the same name and count are asked for
  // twice.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the file can be read on
  // return.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteCatalogue(const std::string& dir, size_t cds) {
  WriteFile(dir + "/CD.DBF", GenerateCatalogue(cds));
}

void LoadIntoSqlite(store::DbfTable& table, sqlite3* db) {
  std::string create = "CREATE TABLE CD(";
  std::string insert = "INSERT INTO CD VALUES(";
  // Builds both lists in step: a text field A and a numeric field B give "A TEXT,B REAL" and
  // "?,?".
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const store::Field& f = table.fields()[i];
    create += (i ? "," : "") + f.name + (f.type == 'N' ? " REAL" : " TEXT");
    insert += i ? ",?" : "?";
  }
  CheckSql(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db, "create");
  CheckSql(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* stmt = nullptr;
  CheckSql(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr), db, "prepare");
  Check(table.GoTop(), "top");
  for (; !table.Eof(); Check(table.Skip(1), "skip")) {
    for (size_t i = 0; i < table.fields().size(); ++i) {
      facilities::Value v = table.Get(table.fields()[i].name).value();
      // sqlite numbers its parameters from 1, the table's fields from 0.
      int column = static_cast<int>(i + 1);
      if (const double* d = std::get_if<double>(&v)) {
        sqlite3_bind_double(stmt, column, *d);
      } else {
        const std::string& s = std::get<std::string>(v);
        // SQLITE_TRANSIENT makes sqlite copy the text, since v is gone before the step below runs.
        sqlite3_bind_text(stmt, column, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      }
    }
    CheckSql(sqlite3_step(stmt), db, "insert");
    // A statement must be reset before it takes new values for the next row.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  CheckSql(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

facilities::ErrorChoice QuitReporter::Choose(const std::string& text, bool, bool) {
  std::fprintf(stderr, "store: %s\n", text.c_str());
  // Ending here is also why no choice is returned.
  std::exit(1);
}

}  // namespace bench
