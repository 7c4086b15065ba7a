// A full disk or a failing write at any point of adding, editing or
// deleting: the error report offers Retry, and after Retry (or Quit)
// nothing already stored is lost and no record is half written or doubled.
#include <gtest/gtest.h>

#include <deque>

#include "facilities/error_report.h"
#include "facilities/error_report_testing.h"
#include "facilities/file_system_testing.h"
#include "records/add.h"
#include "records/delete.h"
#include "records/edit.h"
#include "records/flow_testing.h"
#include "store/failing_file_system_testing.h"
#include "store/fault_points_testing.h"
#include "ui/action_context_testing.h"

namespace records {
namespace {

namespace k = facilities::keys;
using facilities::ErrorChoice;

// A catalogue of two CDs in a folder whose Nth write (or sync, rename,
// create) from the start of the action fails once; the error report gives
// `answer` every time it is shown.
struct FailingFolder {
  explicit FailingFolder(int fail_at, ErrorChoice answer)
      : base(facilities::NewMemoryFileSystem()),
        failing(*base),
        t({.folder = facilities::testing::ViewOf(failing), .answers = std::deque<ErrorChoice>(64, answer)}) {
    store::testing::TestCatalogue catalogue(*base);
    catalogue.Create();
    catalogue.AddCd("BEE", "ONE", {{"B1", 1.00}});
    catalogue.AddCd("CAT", "TWO", {{"C1", 2.00}});
    failing.FailAt(fail_at);
  }
  // Runs `action`; true when it ended by the report's Quit.
  bool Run(void (*action)(ui::ActionContext&)) {
    return ui::testing::EndsByQuit([&] { action(t.ctx); });
  }
  // The artists in file order, and CD_ART's order, read afresh.
  std::vector<std::string> Artists() { return store::testing::TestCatalogue(*base).Column("ARTIST"); }
  std::string Text(uint32_t recno, const char* field) {
    std::string text = store::testing::TestCatalogue(*base).Text(recno, field);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  std::unique_ptr<facilities::FileSystem> base;
  store::testing::FailingFileSystem failing;
  ui::testing::TestActions t;
};

// Runs a fresh folder for every failure point, 1, 2, ..., until an action
// runs without meeting its failure.
template <typename Body>
void ForEveryFailurePoint(Body body) {
  store::testing::ForEachFaultPoint(
      [&](store::testing::FaultPoint& point) {
        for (ErrorChoice answer : {ErrorChoice::kRetry, ErrorChoice::kQuit}) {
          FailingFolder folder(point.n, answer);
          bool quit = body(folder);
          if (answer == ErrorChoice::kRetry) {
            EXPECT_FALSE(quit);
            point.met = folder.failing.fired();
            if (!point.met) return;
            ASSERT_FALSE(folder.t.reporter.reports().empty());
            EXPECT_TRUE(folder.t.reporter.reports()[0].can_retry) << folder.t.reporter.reports()[0].text;
          }
        }
      },
      199);
}

TEST(WriteFailure, AddingKeepsTheOldRecordsAndTheNewOneWholeOrNotAtAll) {
  ForEveryFailurePoint([](FailingFolder& f) {
    testing::TypeRecordForm(f.t.terminal, {"abba", "", "gold", "", "", "", "", "1", "", "", ""});
    testing::TypeSongs(f.t.terminal, {{"sos", "3.20"}});
    f.t.terminal.Type({'N'});
    bool quit = f.Run(AddRecords);
    std::vector<std::string> artists = f.Artists();
    EXPECT_GE(artists.size(), 2u);
    EXPECT_LE(artists.size(), 3u);
    EXPECT_EQ(artists[0], "BEE");
    EXPECT_EQ(artists[1], "CAT");
    if (artists.size() == 3) {
      EXPECT_EQ(artists[2], "ABBA");
      EXPECT_EQ(f.Text(3, "SONG1"), "SOS");
      EXPECT_EQ(f.Text(3, "TITLE"), "GOLD");
    }
    if (!quit) {
      EXPECT_EQ(artists.size(), 3u);
    }
    return quit;
  });
}

TEST(WriteFailure, EditingKeepsEveryEntryLeftAndEveryOtherRecord) {
  ForEveryFailurePoint([](FailingFolder& f) {
    f.t.terminal.Type({k::kDown, k::kEnter, k::kEnter, k::kEnter});
    f.t.terminal.TypeText("z");
    f.t.terminal.Type({k::kPgDn, k::kEnter});
    f.t.terminal.TypeText("4.00");
    f.t.terminal.Type({k::kEsc});
    bool quit = f.Run(EditRecords);
    EXPECT_EQ(f.Artists(), (std::vector<std::string>{"BEE", "CAT"}));
    EXPECT_EQ(f.Text(1, "TITLE"), "ONE");
    if (!quit) {
      EXPECT_EQ(f.Text(2, "TITLE"), "ZWO");
      EXPECT_EQ(store::testing::TestCatalogue(*f.base).Number(2, "LENGTH"), 4.00);
    }
    return quit;
  });
}

TEST(WriteFailure, DeletingRemovesOnlyTheChosenRecord) {
  ForEveryFailurePoint([](FailingFolder& f) {
    f.t.terminal.Type({k::kEnter, k::kEsc});
    bool quit = f.Run(DeleteRecords);
    std::vector<std::string> artists = f.Artists();
    if (quit) {
      EXPECT_TRUE(artists == std::vector<std::string>({"CAT"}) ||
                  artists == std::vector<std::string>({"BEE", "CAT"}))
          << ::testing::PrintToString(artists);
    } else {
      EXPECT_EQ(artists, (std::vector<std::string>{"CAT"}));
    }
    return quit;
  });
}

}  // namespace
}  // namespace records
