// The shut-down's packing with the history, in a real process over a real
// folder, killed (SIGKILL) at moments spread over its whole run, again and
// again: afterwards CD.CMP, where there is one, is a whole catalogue, old
// or new; the table the run packed is never lost (CD.DBF is kept until the
// new CD.CMP is in place); every generation can be read; and the catalogue
// the run began from is still there, set aside or kept as a generation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "app/catalogue_files.h"
#include "facilities/clock_testing.h"
#include "facilities/kill_testing.h"
#include "store/archive/codec.h"
#include "store/history/catalogue_table.h"
#include "store/history/generations.h"
#include "store/history/history_testing.h"

namespace app {
namespace {

namespace history = store::history;
using Bytes = std::vector<uint8_t>;

// A table of `cds` CDs made from one record of the store's own writing,
// the artist numbered from `first`.
Bytes ManyCds(uint32_t cds, uint32_t first) {
  Bytes one = history::testing::TableBytes({{"ARTIST", "TITLE", 1}});
  const size_t header = one[8] | (one[9] << 8), length = one[10] | (one[11] << 8);
  Bytes out(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(header));
  for (uint32_t i = 0; i < cds; ++i) {
    Bytes record(one.begin() + static_cast<std::ptrdiff_t>(header),
                 one.begin() + static_cast<std::ptrdiff_t>(header + length));
    std::string artist = "ARTIST " + std::to_string(first + i);
    std::memcpy(record.data() + 1, artist.data(), artist.size());
    out.insert(out.end(), record.begin(), record.end());
  }
  out.push_back(0x1A);
  out[4] = cds & 0xff;
  out[5] = (cds >> 8) & 0xff;
  out[6] = (cds >> 16) & 0xff;
  out[7] = 0;
  return out;
}

class ShutDownKill : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = ::testing::TempDir() + "/history_kill_" + std::to_string(::getpid());
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_ + "/template");
    old_ = ManyCds(4000, 0);
    new_ = ManyCds(4000, 1);
    // Three runs before: two generations, then the run being shut down
    // began from old_ (set aside) and ends with new_ in CD.DBF.
    auto fs = facilities::NewPosixFileSystem(base_ + "/template");
    for (const Bytes& table : {ManyCds(50, 100), ManyCds(60, 200), old_}) {
      if (fs->Exists("CD.CMP")) {
        auto aside = history::SetAsideAtStartUp(*fs, Now(), history::kDefaultKeep);
        ASSERT_TRUE(aside.ok()) << aside.status().ToString();
      }
      ASSERT_TRUE(fs->WriteAllAtomically("CD.DBF", table).ok());
      auto packed = PackIntoArchive(*fs, clock_);
      ASSERT_TRUE(packed.ok()) << packed.status().ToString();
      // The checksum counted while the archive was written is its own.
      EXPECT_EQ(history::CheckCurrentArchive(*fs)->check, history::FileCheck::kVerified);
      ASSERT_TRUE(fs->Remove("CD.DBF").ok());
    }
    auto aside = history::SetAsideAtStartUp(*fs, Now(), history::kDefaultKeep);
    ASSERT_TRUE(aside.ok());
    ASSERT_TRUE(fs->WriteAllAtomically("CD.DBF", new_).ok());
    auto generations = history::ListGenerations(*fs);
    ASSERT_TRUE(generations.ok());
    ASSERT_EQ(generations->size(), 2u);
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  int64_t Now() { return 1798286400 + (now_ += 10); }

  // The table an archive of the folder expands into.
  Bytes Table(facilities::FileSystem& fs, const std::string& path) {
    auto table = history::ReadCatalogue(fs, path);
    EXPECT_TRUE(table.ok()) << path << ": " << table.status().ToString();
    return table.ok() ? table->bytes() : Bytes{};
  }

  std::string base_;
  Bytes old_, new_;
  facilities::testing::FixedClock clock_;
  int64_t now_ = 0;
};

TEST_F(ShutDownKill, EveryKillLeavesAWholeCatalogueAndEveryGeneration) {
  // How long an unbroken packing takes in a forked child, as the trials
  // run it, for the spread of the kills.
  const std::string whole = base_ + "/whole";
  std::filesystem::copy(base_ + "/template", whole, std::filesystem::copy_options::recursive);
  auto started = std::chrono::steady_clock::now();
  facilities::testing::Killed timed = facilities::testing::ForkAndKill(
      [&whole](facilities::testing::ReportPipe& pipe) {
        auto fs = facilities::NewPosixFileSystem(whole);
        facilities::testing::FixedClock clock;
        auto packed = PackIntoArchive(*fs, clock);
        pipe.Say(packed.ok() && packed->generation.has_value() ? "packed" : packed.status().ToString());
        ::pause();
        return 0;
      },
      {.reports = 1, .delay = std::chrono::microseconds(0), .silence = std::chrono::milliseconds(30000)});
  const auto run_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
          .count();
  ASSERT_EQ(timed.reports, std::vector<std::string>{"packed"});

  std::mt19937 random(20261226);
  const int kTrials = 120;
  int finished = 0, cut_short = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::string dir = base_ + "/trial";
    std::filesystem::remove_all(dir);
    std::filesystem::copy(base_ + "/template", dir, std::filesystem::copy_options::recursive);
    const long delay = static_cast<long>(random() % static_cast<uint64_t>(run_us * 3 + 1));
    facilities::testing::Killed run = facilities::testing::ForkAndKill(
        [&dir](facilities::testing::ReportPipe&) {
          auto fs = facilities::NewPosixFileSystem(dir);
          facilities::testing::FixedClock clock;
          auto packed = PackIntoArchive(*fs, clock);
          // The kill may come before the sync anyway.
          if (packed.ok() && fs->Remove("CD.DBF").ok()) fs->SyncFolder().IgnoreError();
          ::pause();  // done: wait for the kill
          return 0;
        },
        {.reports = 0, .delay = std::chrono::microseconds(delay)});
    ASSERT_TRUE(run.by_kill);

    auto fs = facilities::NewPosixFileSystem(dir);
    SCOPED_TRACE("kill " + std::to_string(trial) + " after " + std::to_string(delay) + " us");
    const bool table = fs->Exists("CD.DBF");
    if (fs->Exists("CD.CMP")) {
      Bytes packed = Table(*fs, "CD.CMP");
      EXPECT_EQ(packed, new_) << "CD.CMP is neither old nor new";
      // Once CD.DBF is gone CD.CMP holds the run's table.
      if (!table) ++finished;
    } else {
      EXPECT_TRUE(table) << "neither CD.CMP nor CD.DBF is left";
    }
    if (table) {
      ++cut_short;
      auto bytes = fs->ReadAll("CD.DBF");
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(*bytes, new_) << "the table the run packed was changed";
    }
    // The catalogue the run began from: set aside still, or a generation.
    auto generations = history::ListGenerations(*fs);
    ASSERT_TRUE(generations.ok());
    bool old_kept = fs->Exists(history::HistoryPath(history::kOpenedArchive)) &&
                    Table(*fs, history::HistoryPath(history::kOpenedArchive)) == old_;
    for (const history::GenerationName& g : *generations) {
      Bytes kept = Table(*fs, history::HistoryPath(g.name));
      if (kept == old_) old_kept = true;
    }
    EXPECT_TRUE(old_kept) << "the catalogue the run began from is lost";
    EXPECT_GE(generations->size(), 2u) << "an earlier generation is lost";
    auto check = history::CheckCurrentArchive(*fs);
    EXPECT_TRUE(check.ok()) << check.status().ToString();
    if (HasFailure()) break;
  }
  std::filesystem::remove_all(base_ + "/trial");
  // The spread reaches from before the new CD.CMP to past the end.
  EXPECT_GT(cut_short, 0);
  EXPECT_GT(finished, 0);
  std::printf("shut-down kills: %d, %d before the end, %d after it (run %ld us)\n", kTrials, cut_short,
              finished, static_cast<long>(run_us));
}

}  // namespace
}  // namespace app
