// A real writer process adding, editing or deleting CDs, killed (SIGKILL)
// at a random moment, again and again: each time the next open finds every
// completed record, whole, and only those.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "facilities/clock_testing.h"
#include "facilities/error_report_testing.h"
#include "facilities/keys.h"
#include "facilities/kill_testing.h"
#include "records/add.h"
#include "records/delete.h"
#include "records/edit.h"
#include "records/song_time.h"
#include "store/catalogue_structure.h"
#include "store/table.h"
#include "ui/action_context_testing.h"

namespace records {
namespace {

namespace k = facilities::keys;

// The writer's user: before each wait for a key it looks at the screen;
// `next` pushes the keys for what the screen shows and may report, through
// the pipe, what has been completed. With no keys to give, the writer waits
// to be killed.
class WriterTerminal final : public facilities::Terminal {
 public:
  using Next = std::function<void(const facilities::ScreenBuffer&, std::deque<int>&, std::string& report)>;
  WriterTerminal(facilities::testing::ReportPipe& pipe, Next next) : pipe_(pipe), next_(std::move(next)) {}
  void Present(const facilities::ScreenBuffer& screen) override { screen_ = screen; }
  std::optional<int> ReadKey(bool wait) override {
    if (!wait) return std::nullopt;
    if (keys_.empty()) {
      std::string report;
      next_(screen_, keys_, report);
      if (!report.empty()) pipe_.Say(report);
    }
    while (keys_.empty()) ::pause();  // nothing more to type: wait for the kill
    int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void SetAbortEnabled(bool) override {}

 private:
  facilities::testing::ReportPipe& pipe_;
  Next next_;
  std::deque<int> keys_;
  facilities::ScreenBuffer screen_;
};

void Text(std::deque<int>& keys, const std::string& text) {
  for (unsigned char c : text) keys.push_back(c);
}

bool Shows(const facilities::ScreenBuffer& screen, int row, int col, const std::string& text) {
  return screen.RowText(row, col, col + static_cast<int>(text.size()) - 1) == text;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Runs `action` in a child process over the catalogue folder `dir`, with
// the keys of `next`, kills it at a random moment once it has reported at
// least one completion, and returns every line it reported.
std::vector<std::string> RunAndKill(const std::string& dir, std::mt19937& random,
                                    const std::function<void(ui::ActionContext&)>& action,
                                    const WriterTerminal::Next& next) {
  const int wanted = 1 + static_cast<int>(random() % 4);
  const auto delay = std::chrono::microseconds(random() % 3000);
  facilities::testing::Killed run = facilities::testing::ForkAndKill(
      [&](facilities::testing::ReportPipe& pipe) {
        WriterTerminal terminal(pipe, next);
        ui::testing::TestActions t({.folder = facilities::NewPosixFileSystem(dir), .terminal = &terminal});
        try {
          action(t.ctx);
        } catch (...) {
          return 5;
        }
        return 6;  // the action ended: it should have been killed first
      },
      {.reports = wanted, .delay = delay});
  EXPECT_TRUE(run.by_kill) << "the writer ended by itself with " << run.exit_code;
  return run.reports;
}

// One CD as the table holds it.
struct Cd {
  uint32_t recno;
  std::string artist, title;
  double songs, length;
  std::vector<std::string> song_titles;
  std::vector<double> times;
  bool deleted;
};

// Opens the table as the next start would and reads every record; a table
// that does not open fails the test.
std::vector<Cd> ReadTable(const std::string& dir) {
  auto fs = facilities::NewPosixFileSystem(dir);
  facilities::testing::FixedClock clock;
  store::DbfTable table(*fs, clock);
  facilities::Status opened = table.Open("CD");
  EXPECT_TRUE(opened.ok()) << opened.ToString();
  std::vector<Cd> cds;
  if (!opened.ok()) return cds;
  for (uint32_t r = 1; r <= table.RecCount(); ++r) {
    EXPECT_TRUE(table.Goto(r).ok());
    Cd cd{r,
          Trimmed(std::get<std::string>(table.Get("ARTIST").value())),
          Trimmed(std::get<std::string>(table.Get("TITLE").value())),
          std::get<double>(table.Get("NO_OF_TRAK").value()),
          std::get<double>(table.Get("LENGTH").value()),
          {},
          {},
          table.IsDeleted()};
    for (int s = 1; s <= 3; ++s) {
      cd.song_titles.push_back(Trimmed(std::get<std::string>(table.Get("SONG" + std::to_string(s)).value())));
      cd.times.push_back(std::get<double>(table.Get("MINSEC" + std::to_string(s)).value()));
    }
    cds.push_back(cd);
  }
  // The artist/title order can be used (rebuilt when it cannot be trusted).
  EXPECT_TRUE(table.AttachIndex("CD_ART").ok());
  return cds;
}

// A CD as the writer adds it: "CD<n>", "T<n>", three songs of one minute.
void ExpectAddedWhole(const Cd& cd) {
  EXPECT_EQ(cd.title, "T" + cd.artist.substr(2)) << cd.recno;
  EXPECT_EQ(cd.songs, 3) << cd.recno;
  EXPECT_EQ(cd.song_titles, (std::vector<std::string>{"S1", "S2", "S3"})) << cd.recno;
}

// The artists a chooser lists over the catalogue in `dir`: read at every
// wait for a key while PgDn turns its pages, then Esc.
std::set<std::string> ChooserArtists(const std::string& dir, void (*action)(ui::ActionContext&), int top) {
  class PagingTerminal final : public facilities::Terminal {
   public:
    explicit PagingTerminal(int top) : top_(top) {}
    void Present(const facilities::ScreenBuffer& screen) override { screen_ = screen; }
    std::optional<int> ReadKey(bool wait) override {
      if (!wait) return std::nullopt;
      for (int row = top_; row < top_ + 8; ++row) {
        std::string artist = Trimmed(screen_.RowText(row, 11, 40));
        if (!artist.empty()) artists.insert(artist);
      }
      return ++pages_ <= 40 ? k::kPgDn : k::kEsc;
    }
    void SetAbortEnabled(bool) override {}
    std::set<std::string> artists;

   private:
    int top_;
    int pages_ = 0;
    facilities::ScreenBuffer screen_;
  } terminal(top);
  ui::testing::TestActions t({.folder = facilities::NewPosixFileSystem(dir), .terminal = &terminal});
  action(t.ctx);
  return terminal.artists;
}

// The records CD_ART lists, by number, as the next open reads it.
std::vector<uint32_t> ArtistOrder(const std::string& dir) {
  auto fs = facilities::NewPosixFileSystem(dir);
  facilities::testing::FixedClock clock;
  store::DbfTable table(*fs, clock);
  std::vector<uint32_t> order;
  EXPECT_TRUE(table.Open("CD").ok());
  EXPECT_TRUE(table.AttachIndex("CD_ART").ok());
  while (!table.Eof()) {
    order.push_back(table.RecNo());
    if (!table.Skip(1).ok()) {
      ADD_FAILURE() << "CD_ART cannot be read past record " << order.back();
      break;
    }
  }
  return order;
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "/records_kill_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto fs = facilities::NewPosixFileSystem(dir_);
    facilities::testing::FixedClock clock;
    store::DbfTable table(*fs, clock);
    ASSERT_TRUE(table.Create("CD", store::CatalogueFields()).ok());
    ASSERT_TRUE(table.Open("CD").ok());
    ASSERT_TRUE(table.BuildIndex("CD_ART", "ARTIST + TITLE").ok());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Rounds of the adding writer, from CD number `first` on; returns the
  // number of CDs in the table afterwards.
  void AddRounds(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("add round " + std::to_string(round));
      size_t before = ReadTable(dir_).size();
      int n = static_cast<int>(before);
      auto next = [n](const facilities::ScreenBuffer& screen, std::deque<int>& keys,
                      std::string& report) mutable {
        if (Shows(screen, 14, 20, "Add another CD to Discotel 3.1 ?")) {
          report = "CD" + std::to_string(n);
          keys.push_back(k::kEnter);
          return;
        }
        // The record form of the next CD.
        ++n;
        Text(keys, "CD" + std::to_string(n));
        keys.push_back(k::kEnter);
        keys.push_back(k::kEnter);
        Text(keys, "T" + std::to_string(n));
        for (int i = 0; i < 5; ++i) keys.push_back(k::kEnter);
        Text(keys, "3");
        keys.push_back(k::kPgDn);
        for (int s = 1; s <= 3; ++s) {
          Text(keys, "S" + std::to_string(s));
          keys.push_back(k::kEnter);
          Text(keys, "1.00");
        }
      };
      std::vector<std::string> done = RunAndKill(dir_, random_, AddRecords, next);
      std::vector<Cd> cds = ReadTable(dir_);
      // Every CD reported is there once; at most the one being added when
      // the writer died is there besides, and whole.
      ASSERT_GE(cds.size(), before + done.size());
      ASSERT_LE(cds.size(), before + done.size() + 1);
      for (size_t i = 0; i < cds.size(); ++i) {
        EXPECT_EQ(cds[i].artist, "CD" + std::to_string(i + 1));
        ExpectAddedWhole(cds[i]);
        EXPECT_EQ(cds[i].length, 3);
        EXPECT_FALSE(cds[i].deleted);
      }
      for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], "CD" + std::to_string(before + i + 1));
    }
  }

  std::string dir_;
  std::mt19937 random_{20261222};
};

TEST_F(KillTest, AddingKilledAnywhereKeepsEveryCompletedCdWholeAndOnce) { AddRounds(12); }

TEST_F(KillTest, EditingKilledAnywhereKeepsEveryRecordAndEveryLeftEntry) {
  AddRounds(3);
  std::vector<Cd> cds = ReadTable(dir_);
  ASSERT_GE(cds.size(), 3u);
  // What each record must hold: its title, and whether its total must
  // match its song times (not while an edit of it may have been cut off).
  struct Expected {
    std::string title;
    bool in_flux = false;
    std::string candidate;  // the title of the edit cut off
  };
  std::map<std::string, Expected> expected;
  for (const Cd& cd : cds) expected[cd.artist] = {cd.title, false, ""};
  int version = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("edit round " + std::to_string(round));
    int rows = static_cast<int>(std::min<size_t>(cds.size(), 8));
    // At each chooser: the edit before is reported done, and the next one
    // started on a row of the first screen: a new title, a new first song
    // time, Enter through the rest.
    std::string pending;
    auto next = [&version, &pending, rows](const facilities::ScreenBuffer& screen, std::deque<int>& keys,
                                           std::string& report) {
      if (!Shows(screen, 12, 11, "  Edit Which Record?")) ::_exit(7);
      if (!pending.empty()) report = "done " + pending + "\n";
      ++version;
      int row = version % rows;
      pending = std::to_string(version) + " " + Trimmed(screen.RowText(13 + row, 11, 40));
      report += "start " + pending;
      for (int i = 0; i < row; ++i) keys.push_back(k::kDown);
      for (int key : {k::kEnter, k::kEnter, k::kEnter, k::kCtrlY}) keys.push_back(key);
      Text(keys, "V" + std::to_string(version));
      keys.push_back(k::kPgDn);
      keys.push_back(k::kEnter);
      Text(keys, std::to_string(version % 7 + 1) + ".30");
      for (int i = 0; i < 4; ++i) keys.push_back(k::kEnter);
    };
    std::vector<std::string> lines = RunAndKill(dir_, random_, EditRecords, next);
    for (const std::string& line : lines) {
      char what[8];
      int v = 0;
      char artist[64];
      ASSERT_EQ(std::sscanf(line.c_str(), "%7s %d %63s", what, &v, artist), 3) << line;
      Expected& e = expected[artist];
      if (std::string(what) == "start") {
        e.in_flux = true;
        e.candidate = "V" + std::to_string(v);
      } else {
        e = {"V" + std::to_string(v), false, ""};
      }
      version = std::max(version, v);
    }
    cds = ReadTable(dir_);
    ASSERT_EQ(cds.size(), expected.size());
    for (const Cd& cd : cds) {
      SCOPED_TRACE(cd.artist);
      ASSERT_TRUE(expected.count(cd.artist));
      Expected& e = expected[cd.artist];
      EXPECT_EQ(cd.songs, 3);
      EXPECT_EQ(cd.song_titles, (std::vector<std::string>{"S1", "S2", "S3"}));
      if (e.in_flux) {
        EXPECT_TRUE(cd.title == e.title || cd.title == e.candidate) << cd.title;
        e.title = cd.title;  // the entry left before the writer died stays
      } else {
        EXPECT_EQ(cd.title, e.title);
        EXPECT_EQ(cd.length, TotalTime(cd.times));
      }
    }
  }
}

TEST_F(KillTest, DeletingKilledAnywhereRemovesOnlyChosenRecords) {
  AddRounds(4);
  std::vector<Cd> cds = ReadTable(dir_);
  ASSERT_GE(cds.size(), 8u);
  for (int round = 0; round < 8 && cds.size() > 2; ++round) {
    SCOPED_TRACE("delete round " + std::to_string(round));
    // A record marked deleted by a writer that died before its pack stays
    // in the file until a pack removes it (each round below finishes it as
    // a restart does).
    std::set<std::string> before, marked_before;
    for (const Cd& cd : cds) (cd.deleted ? marked_before : before).insert(cd.artist);
    // At every chooser the top row is deleted; the chooser that follows
    // reports the deletion done.
    std::string deleting;
    auto next = [&deleting](const facilities::ScreenBuffer& screen, std::deque<int>& keys,
                            std::string& report) {
      if (!Shows(screen, 10, 11, "  Delete Which Record?")) ::_exit(8);
      report = deleting;
      // One record left: no more keys, so the writer waits to be killed
      // rather than empty the table.
      if (Trimmed(screen.RowText(12, 11, 63)).empty()) return;
      deleting = Trimmed(screen.RowText(11, 11, 40));
      keys.push_back(k::kEnter);
    };
    std::vector<std::string> done = RunAndKill(dir_, random_, DeleteRecords, next);
    cds = ReadTable(dir_);
    std::set<std::string> after;
    int marked = 0;
    for (const Cd& cd : cds) {
      EXPECT_TRUE(before.count(cd.artist) || marked_before.count(cd.artist)) << cd.artist << " came back";
      EXPECT_TRUE(after.insert(cd.artist).second) << cd.artist << " twice";
      ExpectAddedWhole(cd);
      if (cd.deleted) {
        ++marked;
        after.erase(cd.artist);
      }
    }
    size_t reported = 0;
    for (const std::string& gone : done) {
      EXPECT_FALSE(after.count(gone)) << gone << " was deleted";
      reported += before.count(gone);
    }
    // Gone: what was reported, and perhaps the one being deleted (or only
    // marked, when the writer died before the pack).
    EXPECT_GE(after.size(), before.size() - reported - 1);
    EXPECT_LE(after.size(), before.size() - reported);
    EXPECT_LE(static_cast<size_t>(marked), marked_before.size() + 1);

    // What export lists: the records not marked. The choosers list exactly
    // those, even before the delete cut short is finished.
    std::set<std::string> exported;
    for (const Cd& cd : cds) {
      if (!cd.deleted) exported.insert(cd.artist);
    }
    EXPECT_EQ(ChooserArtists(dir_, EditRecords, 13), exported);
    // The restart finishes it: nothing marked is left, CD_ART lists every
    // record once, and the choosers still list exactly the CDs exported.
    {
      auto fs = facilities::NewPosixFileSystem(dir_);
      facilities::testing::ScriptedErrorReporter reporter;
      facilities::testing::FixedClock clock;
      store::Table table(*fs, reporter, clock);
      FinishDeletes(table);
      EXPECT_TRUE(reporter.reports().empty());
    }
    cds = ReadTable(dir_);
    std::set<std::string> kept;
    for (const Cd& cd : cds) {
      EXPECT_FALSE(cd.deleted) << cd.artist;
      kept.insert(cd.artist);
    }
    EXPECT_EQ(kept, exported);
    EXPECT_EQ(ArtistOrder(dir_).size(), cds.size());
    EXPECT_EQ(ChooserArtists(dir_, EditRecords, 13), exported);
    EXPECT_EQ(ChooserArtists(dir_, DeleteRecords, 11), exported);
  }
}

}  // namespace
}  // namespace records
