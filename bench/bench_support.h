// What the benchmarks share: timing, stopping on the first failure, a fresh
// folder with a generated catalogue, the program's collaborators that end or
// refuse, and the catalogue's rows copied into sqlite3 for the comparisons.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "facilities/command_shell.h"
#include "facilities/error_report.h"
#include "facilities/status.h"
#include "store/dbf_table.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds from `since` until now, or from `from` to `to`.
double Seconds(Clock::time_point since);
double Seconds(Clock::time_point from, Clock::time_point to);

// The middle value (the upper one of the two middle values for an even count).
double Median(std::vector<double> times);

// Ends the benchmark with "what: message" when `status` is a failure.
void Check(const facilities::Status& status, const char* what);

// Ends the benchmark with "sqlite what: message" unless `rc` is SQLITE_OK,
// SQLITE_DONE or SQLITE_ROW.
void CheckSql(int rc, sqlite3* db, const char* what);

// The CD counts given on the command line, or `defaults` without any.
std::vector<size_t> Sizes(int argc, char** argv, std::vector<size_t> defaults);

// A new empty folder $TMPDIR/NAME_PID_CDS (/tmp without TMPDIR); whatever
// was there before is removed.
std::string FreshFolder(const std::string& name, size_t cds);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs a shell command line; ends the benchmark when it fails.
void RunOrExit(const std::string& line);

// `path` in single quotes, for a command line (the benchmarks' folders hold
// no quote).
std::string Quoted(const std::string& path);

// The peak resident memory in kB of a shell command line run once under
// /usr/bin/time, which writes it into `report`; ends the benchmark when
// either fails. The command is started by /usr/bin/time, a small process:
// a child forked from the benchmark would count the benchmark's own memory
// (a generated table it holds, say) as its peak, since the kernel keeps
// the high-water mark of what a process held before its exec.
long PeakKilobytes(const std::string& line, const std::string& report);

// A generated catalogue of `cds` records as DIR/CD.DBF.
void WriteCatalogue(const std::string& dir, size_t cds);

// Every field of every record of `table` (an open table, read from its first
// record) into a new table CD of `db`: N fields as REAL, the others as TEXT.
// All in one transaction.
void LoadIntoSqlite(store::DbfTable& table, sqlite3* db);

// Any failure of the store ends the benchmark.
class QuitReporter final : public facilities::ErrorReporter {
 public:
  facilities::ErrorChoice Choose(const std::string& text, bool, bool) override;
};

// A shell that never starts.
class NoShell final : public facilities::CommandShell {
 public:
  bool RunInteractive(facilities::Terminal&) override { return false; }
};

}  // namespace bench
