// A real process sorting 10,000 CDs in a real folder, killed at random
// points: the folder always holds the old table or the sorted one,
// complete, and the next sort leaves no copy behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/catalogue_generator.h"
#include "facilities/kill_testing.h"
#include "facilities/status_testing.h"
#include "store/catalogue_structure.h"
#include "ui/action_context_testing.h"
#include "utils/sort.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

constexpr size_t kCds = 10000;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(fs::exists(path) ? fs::file_size(path) : 0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
std::vector<std::string> CopiesIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (facilities::UpperCase(name) == "CDBSORT.DBF") found.push_back(name);
  }
  return found;
}
void Sort(const fs::path& dir) {
  ui::testing::TestActions t(facilities::NewPosixFileSystem(dir.string()));
  SortCatalogue(t.ctx);
}

// The sort's input: scrambling changes the catalog numbers and nothing
// else, so every record keeps its artist, title and songs.
TEST(SortKilled, ScramblingChangesOnlyTheCatalogNumbers) {
  const std::vector<uint8_t> generated = bench::GenerateCatalogue(50);
  std::vector<uint8_t> scrambled = generated;
  bench::ScrambleCatalogNumbers(scrambled);
  const size_t header = generated[8] | (generated[9] << 8), length = generated[10] | (generated[11] << 8);
  size_t from = 1;
  const std::vector<store::FieldSpec>& fields = store::CatalogueFields();
  for (size_t i = 0; i < 4; ++i) from += static_cast<size_t>(fields[i].width);
  const size_t to = from + static_cast<size_t>(fields[4].width);
  size_t renumbered = 0;
  for (size_t at = 0; at < generated.size(); ++at) {
    const bool in_record = at >= header && at < generated.size() - 1;
    const size_t column = in_record ? (at - header) % length : 0;
    if (in_record && column >= from && column < to) {
      renumbered += generated[at] != scrambled[at];
    } else {
      ASSERT_EQ(generated[at], scrambled[at]) << "byte " << at;
    }
  }
  EXPECT_GT(renumbered, 0u);
}

TEST(SortKilled, AKillAnywhereLeavesTheOldTableOrTheSortedOne) {
  const fs::path dir = fs::temp_directory_path() / ("discotel-sort-kill-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<uint8_t> original = bench::GenerateCatalogue(kCds);
  bench::ScrambleCatalogNumbers(original);

  // One whole sort first: the sorted records, and how long a sort takes.
  WriteFile(dir / "CD.DBF", original);
  auto start = std::chrono::steady_clock::now();
  Sort(dir);
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // The whole file, header included: every sort is dated by the same
  // fixed clock.
  const std::vector<uint8_t> sorted = ReadFile(dir / "CD.DBF");
  ASSERT_EQ(sorted.size(), original.size());
  ASSERT_NE(sorted, original);

  // Kill points over two sorts' time, one drawn at random in each of
  // sixteen equal slots: half of them fall while the sort runs.
  constexpr int kRounds = 16;
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> within(0, 1);
  int old_seen = 0, sorted_seen = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    WriteFile(dir / "CD.DBF", original);
    const long delay = static_cast<long>(2.0 * took.count() * (round + within(random)) / kRounds);
    facilities::testing::ForkAndKill(
        [&](facilities::testing::ReportPipe&) {
          Sort(dir);
          return 0;
        },
        {.delay = std::chrono::microseconds(delay)});

    const std::vector<uint8_t> table = ReadFile(dir / "CD.DBF");
    const bool is_old = table == original;
    const bool is_sorted = table == sorted;
    EXPECT_TRUE(is_old || is_sorted) << "killed after " << delay << " us: CD.DBF (" << table.size()
                                     << " bytes) is neither the old table nor the sorted one";
    old_seen += is_old;
    sorted_seen += is_sorted;

    // The next sort finishes the work and leaves no copy.
    Sort(dir);
    EXPECT_EQ(ReadFile(dir / "CD.DBF"), sorted);
    EXPECT_TRUE(CopiesIn(dir).empty()) << CopiesIn(dir).front();
  }
  // The kills fell both before and after the replacement.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(sorted_seen, 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace utils
