// A delete whose pack could not write (a full disk) and that was ended at
// the error report left its record marked in CD.DBF; later runs showed it
// in the choosers across restarts. The next start finishes the delete.
#include <gtest/gtest.h>

#include <deque>

#include "app/discotel.h"
#include "facilities/clock_testing.h"
#include "facilities/command_shell_testing.h"
#include "facilities/error_report_testing.h"
#include "facilities/file_system_testing.h"
#include "facilities/keys.h"
#include "facilities/printer_testing.h"
#include "facilities/terminal_testing.h"
#include "store/catalogue_testing.h"
#include "store/index_file.h"

namespace app {
namespace {

namespace k = facilities::keys;

// A folder on a full disk: the bytes of a file already there can be
// written over, but no new file can be made (a pack writes a new table).
class FullDisk final : public facilities::testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  facilities::Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                             facilities::OpenMode mode) override {
    if (mode == facilities::OpenMode::kCreate)
      return facilities::Status::DiskFull(name + ": No space left on device");
    return ForwardingFileSystem::Open(name, mode);
  }
};

// One run of the program over `files`, the error report answering `answer`.
struct ProgramRun {
  ProgramRun(facilities::FileSystem& files, std::vector<int> keys, facilities::ErrorChoice answer)
      : terminal(std::move(keys)),
        end_terminal(terminal, [this] { return terminal.end_requested(); }),
        console(end_terminal),
        reporter(std::deque<facilities::ErrorChoice>(4, answer)),
        table(files, reporter, clock),
        host{files, console, locks, table, printer, shell, clock, data_folders} {}

  facilities::testing::ScriptedTerminal terminal;
  EndRequestTerminal end_terminal;
  toolkit::Console console;
  facilities::testing::ScriptedErrorReporter reporter;
  facilities::testing::FixedClock clock;
  store::Table table;
  facilities::MemoryKeyboardLocks locks;
  facilities::testing::MemoryPrinter printer;
  facilities::testing::MemoryCommandShell shell;
  DataFolders data_folders;
  Host host;
};

TEST(UnfinishedDelete, FullDiskDeleteEndedAtTheReportIsFinishedByTheNextStart) {
  auto memory = facilities::NewMemoryFileSystem();
  store::testing::TestCatalogue catalogue(*memory);
  catalogue.Create();
  for (const char* artist : {"BEE", "ABBA", "CAT"}) catalogue.AddRecord({{"ARTIST", std::string(artist)}});
  {
    ProgramRun first(*memory, {}, facilities::ErrorChoice::kQuit);
    first.table.Open("CD");
    first.table.BuildIndexes(store::CatalogueIndexes());
    first.table.CloseAll();
  }

  // The intro, Delete A Record, Enter on the first row (ABBA): the mark is
  // written in place, the pack finds the disk full, Quit.
  FullDisk full(*memory);
  {
    ProgramRun deleting(full, {' ', 'd', k::kEnter}, facilities::ErrorChoice::kQuit);
    EXPECT_THROW(RunDiscotel(deleting.host), facilities::ProgramQuit);
    ASSERT_EQ(deleting.reporter.reports().size(), 1u);
    EXPECT_TRUE(deleting.reporter.reports()[0].can_retry);
  }
  {
    facilities::testing::FixedClock clock;
    store::DbfTable table(*memory, clock);
    ASSERT_TRUE(table.Open("CD").ok());
    ASSERT_EQ(table.RecCount(), 3u);
    ASSERT_TRUE(table.Goto(2).ok());
    ASSERT_TRUE(table.IsDeleted());  // the delete is unfinished: ABBA is marked
  }

  // A start with room again, then at once Edit A Record: the chooser lists
  // the two CDs left.
  ProgramRun next(*memory, {' ', 'e'}, facilities::ErrorChoice::kQuit);
  EXPECT_THROW(RunDiscotel(next.host), facilities::testing::ScriptExhausted);
  EXPECT_TRUE(next.reporter.reports().empty());
  const facilities::ScreenBuffer& screen = next.console.screen();
  EXPECT_EQ(screen.RowText(13, 11, 40), "BEE" + std::string(27, ' '));
  EXPECT_EQ(screen.RowText(14, 11, 40), "CAT" + std::string(27, ' '));
  EXPECT_EQ(screen.RowText(15, 11, 40), std::string(30, ' '));

  // The table: the two CDs, numbered 1 and 2, none marked; CD_ART lists
  // exactly them in artist order.
  EXPECT_EQ(store::testing::TestCatalogue(*memory).Column("ARTIST"),
            (std::vector<std::string>{"BEE", "CAT"}));
  facilities::testing::FixedClock clock;
  store::DbfTable table(*memory, clock);
  ASSERT_TRUE(table.Open("CD").ok());
  EXPECT_EQ(table.RecCount(), 2u);
  EXPECT_FALSE(table.HoldsMarked());
  auto order = store::ReadIndexFile(*memory, memory->Resolve("CD_ART.NTX"), 2);
  ASSERT_TRUE(order.ok()) << order.status().ToString();
  EXPECT_EQ(order->order, (std::vector<uint32_t>{1, 2}));
}

}  // namespace
}  // namespace app
