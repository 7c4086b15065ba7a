// Search benchmark, run by hand:
//   build-bench/bench/find_bench [CD counts...]   (default 10000 100000)
// For each size, a generated catalogue at rest (CD.CMP) in a fresh folder
// under $TMPDIR, one song title of one CD (three quarters down the file)
// given a word no other field holds, and an sqlite3 database file of the
// same rows (every field; text without the blanks that fill it, as export
// writes it), made before anything is timed. Then, runs of the two taken
// in turn, each after a `sync`:
//   discotel find      the whole command: lock, CD.CMP expanded in memory,
//                      every record tested, the CD found written as text
//   sqlite3            the sqlite3 command line: SELECT * FROM CD WHERE
//                      each of ARTIST, TITLE, LABEL, TYPE, RELEASE, FORMAT,
//                      SONG1..SONG50 LIKE '%word%' (LIKE ignores the case of
//                      ASCII letters), ORDER BY ARTIST, TITLE
// The word is given in mixed case to both. Both outputs are checked to name
// the one CD. Medians of 5 runs (3 at 100,000 CDs); then one more run of
// each under /usr/bin/time for its peak resident memory. It prints the
// processors the process may run on: pin it with taskset to compare on a
// loaded machine (the programs it starts inherit the pinning).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalogue_files.h"
#include "bench/bench_support.h"
#include "bench/catalogue_generator.h"
#include "facilities/clock.h"
#include "facilities/file_system.h"
#include "facilities/processors.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"
#include "store/dbf_table.h"

namespace {

using bench::Check;
using bench::CheckSql;
using bench::Clock;
namespace fs = std::filesystem;

constexpr char kWord[] = "Quixotry";

std::string Quote(const fs::path& path) { return bench::Quoted(path.string()); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Bench(size_t cds) {
  const fs::path dir = bench::FreshFolder("find_bench", cds);
  const fs::path rest = dir / "rest";
  fs::create_directories(rest);
  const std::string program = DISCOTEL_PROGRAM;
  auto clock = facilities::NewSystemClock();

  auto disk = facilities::NewPosixFileSystem(rest.string());
  Check(disk->WriteAllAtomically(store::kCatalogueFile, bench::GenerateCatalogue(cds)), "write CD.DBF");
  const uint32_t planted = static_cast<uint32_t>(cds * 3 / 4);
  std::string planted_artist;
  {
    store::DbfTable table(*disk, *clock);
    Check(table.Open(store::kCatalogue), "open");
    Check(table.Goto(planted), "goto");
    // Every generated CD has at least eight songs.
    Check(table.Replace(store::SongField(5), std::string("THE ") + "QUIXOTRY" + " OF LOVE"),
          "plant the word");
    planted_artist = std::get<std::string>(table.Get(store::kArtistField).value());
    planted_artist.erase(planted_artist.find_last_not_of(' ') + 1);

    const fs::path db = dir / "cds.db";
    sqlite3* sql = nullptr;
    CheckSql(sqlite3_open(db.c_str(), &sql), sql, "open");
    Check(table.GoTop(), "top");
    bench::LoadIntoSqlite(table, sql);
    std::string trim = "UPDATE CD SET ";
    for (size_t i = 0; i < table.fields().size(); ++i) {
      const store::Field& f = table.fields()[i];
      if (f.type != 'C') continue;
      if (trim.back() != ' ') trim += ", ";
      trim += f.name + " = rtrim(" + f.name + ")";
    }
    CheckSql(sqlite3_exec(sql, trim.c_str(), nullptr, nullptr, nullptr), sql, "trim");
    CheckSql(sqlite3_exec(sql, "VACUUM", nullptr, nullptr, nullptr), sql, "vacuum");
    sqlite3_close(sql);
  }
  Check(app::CompressTable(*disk, *clock), "pack CD.CMP");
  Check(disk->Remove(store::kCatalogueFile), "erase CD.DBF");
  Check(disk->WriteAllAtomically(store::kStructureFile, store::StructureTableBytes().value()),
        "write FIELDS.DBF");

  std::string where;
  for (std::string field : {"ARTIST", "TITLE", "LABEL", "TYPE", "RELEASE", "FORMAT"}) {
    where += (where.empty() ? "" : " OR ") + field + " LIKE '%" + kWord + "%'";
  }
  for (int slot = 1; slot <= 50; ++slot)
    where += " OR SONG" + std::to_string(slot) + " LIKE '%" + kWord + "%'";
  const fs::path ours_out = dir / "ours.txt";
  const fs::path sqlite_out = dir / "sqlite.txt";
  const std::string ours = program + " -C " + Quote(rest) + " find " + kWord;
  const std::string theirs =
      "sqlite3 " + Quote(dir / "cds.db") + " \"SELECT * FROM CD WHERE " + where + " ORDER BY ARTIST, TITLE\"";

  const int runs = cds >= 100000 ? 3 : 5;
  std::vector<double> our_times, their_times;
  for (int i = 0; i < runs; ++i) {
    ::sync();
    auto start = Clock::now();
    bench::RunOrExit(ours + " > " + Quote(ours_out));
    our_times.push_back(bench::Seconds(start));
    ::sync();
    start = Clock::now();
    bench::RunOrExit(theirs + " > " + Quote(sqlite_out));
    their_times.push_back(bench::Seconds(start));
  }
  // One CD each: ours a line with its artist and one song line under it.
  const std::string found = ReadText(ours_out), listed = ReadText(sqlite_out);
  const bool ours_right = found.find(planted_artist) != std::string::npos &&
                          found.find("  song 5: THE QUIXOTRY OF LOVE") != std::string::npos &&
                          std::count(found.begin(), found.end(), '\n') == 2;
  const bool theirs_right =
      listed.rfind(planted_artist + "|", 0) == 0 && std::count(listed.begin(), listed.end(), '\n') == 1;
  if (!ours_right || !theirs_right) {
    std::fprintf(stderr, "wrong result:\ndiscotel: %s\nsqlite3: %s\n", found.c_str(), listed.c_str());
    std::exit(1);
  }
  const long our_peak = bench::PeakKilobytes(ours + " > /dev/null", (dir / "time.txt").string());
  const long their_peak = bench::PeakKilobytes(theirs + " > /dev/null", (dir / "time.txt").string());
  const double o = bench::Median(our_times), t = bench::Median(their_times);
  std::printf(
      "%7zu CDs (CD.CMP %.1f MB, database %.1f MB): discotel find %.3f s  sqlite3 %.3f s  ratio %.2f"
      "  | peak memory discotel %ld kB  sqlite3 %ld kB\n",
      cds, fs::file_size(rest / "CD.CMP") / 1e6, fs::file_size(dir / "cds.db") / 1e6, o, t, o / t, our_peak,
      their_peak);
  if (!std::getenv("FIND_BENCH_KEEP")) fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<size_t> sizes = bench::Sizes(argc, argv, {10000, 100000});
  std::printf("%u processors usable; sqlite3 %s; medians of runs taken in turn; ratio = discotel / sqlite3\n",
              facilities::UsableProcessors(), sqlite3_libversion());
  for (size_t cds : sizes) Bench(cds);
}
