// Whole runs of the program in memory: which files a run starts from and
// leaves behind, what the user sees on the way, and the failures that must
// keep the catalogue where it was.
#include "app/discotel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/usage.h"
#include "facilities/clock_testing.h"
#include "facilities/command_shell_testing.h"
#include "facilities/error_report_testing.h"
#include "facilities/keys.h"
#include "facilities/little_endian.h"
#include "facilities/printer_testing.h"
#include "facilities/terminal_testing.h"
#include "store/archive/codec.h"
#include "store/catalogue_testing.h"
#include "store/failing_file_system_testing.h"
#include "toolkit/error_box.h"

namespace app {
namespace {

namespace k = facilities::keys;
using facilities::ScreenBuffer;
using Bytes = std::vector<uint8_t>;
using facilities::testing::ScriptedTerminal;

bool Shows(const ScreenBuffer& s, int row, int col, const std::string& text) {
  return s.RowText(row, col, col + static_cast<int>(text.size()) - 1) == text;
}

class ProgramFlowTest : public ::testing::Test {
 protected:
  ProgramFlowTest()
      : memory_(facilities::NewMemoryFileSystem()), files_(*memory_), table_(files_, reporter_, clock_) {}

  void PutFieldsTable() {
    std::ifstream in(std::string(DISCOTEL_SOURCE_DIR) + "/data/FIELDS.DBF", std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(data.empty());
    Put("FIELDS.DBF", data);
  }
  void Erase(const std::string& name) { ASSERT_TRUE(memory_->Remove(name).ok()) << name; }
  void Put(const std::string& name, const Bytes& data) {
    ASSERT_TRUE(memory_->WriteAllAtomically(name, data).ok());
  }
  Bytes Read(const std::string& name) {
    auto data = memory_->ReadAll(name);
    EXPECT_TRUE(data.ok()) << name;
    return data.ok() ? *data : Bytes();
  }
  // The catalogue's files; the history's folder, CD.HISTORY, has tests of
  // its own.
  std::vector<std::string> Files() {
    auto names = memory_->List();
    std::vector<std::string> sorted;
    for (const std::string& name : *names) {
      if (name != "CD.HISTORY") sorted.push_back(name);
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  // A catalogue table of `artists`, one record each, made through the store.
  Bytes Catalogue(const std::vector<std::string>& artists) {
    auto scratch = facilities::NewMemoryFileSystem();
    store::testing::TestCatalogue catalogue(*scratch);
    catalogue.Create();
    for (const std::string& artist : artists) catalogue.AddRecord({{"ARTIST", artist}});
    return *scratch->ReadAll("CD.DBF");
  }
  static Bytes Archive(const Bytes& table) { return *store::archive::ImplodeBytes(table); }
  Bytes Expanded(const std::string& name) {
    auto table = store::archive::ExplodeBytes(Read(name));
    EXPECT_TRUE(table.ok()) << table.status().ToString();
    return table.ok() ? *table : Bytes();
  }
  // The ARTIST of every record of `table`, trailing blanks removed.
  std::vector<std::string> Artists(const Bytes& table) {
    auto scratch = facilities::NewMemoryFileSystem();
    EXPECT_TRUE(scratch->WriteAllAtomically("CD.DBF", table).ok());
    store::DbfTable t(*scratch, clock_);
    std::vector<std::string> artists;
    EXPECT_TRUE(t.Open("CD").ok());
    while (!t.Eof()) {
      std::string artist = std::get<std::string>(t.Get("ARTIST").value());
      artists.push_back(artist.substr(0, artist.find_last_not_of(' ') + 1));
      if (!t.Skip(1).ok()) {
        ADD_FAILURE() << "CD.DBF cannot be read past " << artists.back();
        break;
      }
    }
    return artists;
  }
  void PutAllIndexes() {
    for (const char* name : kIndexFiles) Put(name, Bytes{'x'});
  }

  Outcome Run(std::vector<int> keys, facilities::FileSystem* fs = nullptr) {
    terminal_ = std::make_unique<ScriptedTerminal>(std::move(keys));
    end_terminal_ =
        std::make_unique<EndRequestTerminal>(*terminal_, [this] { return terminal_->end_requested(); });
    console_ = std::make_unique<toolkit::Console>(*end_terminal_);
    facilities::FileSystem& use = fs ? *fs : files_;
    store::Table table(use, reporter_, clock_);
    Host host{use, *console_, locks_, fs ? table : table_, printer_, shell_, clock_, data_folders_};
    return RunDiscotel(host);
  }

  // A run whose table the store refuses, asked to end (SIGTERM) while the
  // real error report waits for its key.
  Outcome RunEndingAtTheErrorReport() {
    terminal_ = std::make_unique<ScriptedTerminal>(std::vector<int>{' '});
    terminal_->RequestEndAtWait(1);  // the intro's wait is the first
    end_terminal_ =
        std::make_unique<EndRequestTerminal>(*terminal_, [this] { return terminal_->end_requested(); });
    console_ = std::make_unique<toolkit::Console>(*end_terminal_);
    toolkit::ConsoleErrorReporter report(*console_);
    store::Table table(files_, report, clock_);
    Host host{files_, *console_, locks_, table, printer_, shell_, clock_, data_folders_};
    return RunDiscotel(host);
  }

  static constexpr const char* kIndexFiles[] = {"CD_ART.NTX",   "CD_CAT.NTX", "CD_TITLE.NTX", "CD_TYPE.NTX",
                                                "CD_LABEL.NTX", "CD_REL.NTX", "CD_LEN.NTX",   "CD_NUM.NTX"};
  std::vector<std::string> IndexFiles() { return {std::begin(kIndexFiles), std::end(kIndexFiles)}; }

  facilities::testing::FixedClock clock_;
  std::unique_ptr<facilities::FileSystem> memory_;
  facilities::FileSystem& files_;
  facilities::testing::ScriptedErrorReporter reporter_;
  store::Table table_;
  facilities::MemoryKeyboardLocks locks_;
  facilities::testing::MemoryPrinter printer_;
  facilities::testing::MemoryCommandShell shell_;
  DataFolders data_folders_;
  std::unique_ptr<ScriptedTerminal> terminal_;
  std::unique_ptr<EndRequestTerminal> end_terminal_;
  std::unique_ptr<toolkit::Console> console_;
};

std::vector<std::string> With(std::vector<std::string> names, std::vector<std::string> more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ProgramFlowTest, FirstRunShowsIntroBuildsTableAndIndexesThenOpensRecords) {
  PutFieldsTable();
  Outcome outcome = Run({'x', k::kEsc, k::kEsc});
  EXPECT_EQ(outcome.exit_status, kExitOk) << outcome.message;

  const ScreenBuffer& intro = terminal_->at_wait(0);
  EXPECT_TRUE(Shows(intro, 20, 14, "           Press Any Key to Continue")) << intro.Dump();
  EXPECT_TRUE(Shows(intro, 10, 14, "    The Easy Way to Catalog those Audio CD's      "));
  EXPECT_EQ(intro.get(14, 31).attr, 0x02);  // "G/N"
  EXPECT_EQ(intro.get(0, 0), facilities::Cell{});

  // Box 3 was shown while the indexes were built.
  bool box3 = std::any_of(terminal_->presented().begin(), terminal_->presented().end(),
                          [](const ScreenBuffer& s) { return Shows(s, 12, 25, " Building Index Files"); });
  EXPECT_TRUE(box3);

  const ScreenBuffer& menu = terminal_->at_wait(1);
  EXPECT_TRUE(Shows(menu, 1, 0, "   Records   ")) << menu.Dump();
  EXPECT_TRUE(Shows(menu, 3, 2, "Add A Record"));
  EXPECT_EQ(menu.get(3, 2).attr, 0x78);                                // "n/w+": highlighted
  EXPECT_TRUE(Shows(menu, 18, 12, "                  Version 3.10"));  // the main screen behind

  // Only the archive, the indexes and the structure table are left.
  EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP", "FIELDS.DBF"}));
  Bytes table = Expanded("CD.CMP");
  ASSERT_GT(table.size(), 12u);
  EXPECT_EQ(table[4] | table[5] | table[6] | table[7], 0);  // no records
  EXPECT_EQ(table[8] | (table[9] << 8), 32 * 112 + 33);     // 112 fields
}

TEST_F(ProgramFlowTest, NormalRunExpandsTheArchiveAndWritesItBack) {
  Bytes original = Catalogue({"ABBA", "BEATLES"});
  Put("CD.CMP", Archive(original));
  PutAllIndexes();
  Outcome outcome = Run({' ', k::kEsc, k::kEsc});
  EXPECT_EQ(outcome.exit_status, kExitOk) << outcome.message;
  EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP"}));
  EXPECT_EQ(Expanded("CD.CMP"), original);
  EXPECT_EQ(Read("CD_ART.NTX"), Bytes{'x'});  // nothing rebuilt
}

TEST_F(ProgramFlowTest, TableWithoutArchiveIsUsedUnchanged) {
  Bytes left = Catalogue({"CARPENTERS"});
  Put("CD.DBF", left);
  PutAllIndexes();
  Outcome outcome = Run({' ', k::kEsc, k::kEsc});
  EXPECT_EQ(outcome.exit_status, kExitOk) << outcome.message;
  EXPECT_EQ(Expanded("CD.CMP"), left);
  EXPECT_FALSE(memory_->Exists("CD.DBF"));
}

// A table left by a run killed inside an append (the record written, the
// count not yet) was packed into CD.CMP as it was when the next run changed
// nothing, and the start after that refused to expand the archive: its
// size did not match its header.
TEST_F(ProgramFlowTest, TableOfAKilledRunIsArchivedSoTheNextStartExpandsIt) {
  Bytes left = Catalogue({"ABBA", "BEATLES"});
  left[4] = 1;  // the header counts one record; the second's bytes follow it
  Put("CD.DBF", left);
  PutAllIndexes();
  Outcome outcome = Run({' ', k::kEsc, k::kEsc});
  ASSERT_EQ(outcome.exit_status, kExitOk) << outcome.message;
  outcome = Run({' ', k::kEsc, k::kEsc});
  ASSERT_EQ(outcome.exit_status, kExitOk) << outcome.message;
  EXPECT_EQ(Expanded("CD.CMP"), Catalogue({"ABBA", "BEATLES"}));
}

// A damaged header, as a crash, a copy tool or another program leaves it,
// through a whole start and shut-down and then the next start: a count
// that is a wrong claim never costs a whole record; lengths that disagree
// with the fields are refused, and then a SIGTERM while the error report
// waits, or Quit there, leaves the table as it was and writes no archive.
TEST_F(ProgramFlowTest, DamagedHeaderNeverCostsARecord) {
  const std::vector<std::string> six = {"A", "B", "C", "D", "E", "F"};
  const Bytes whole = Catalogue(six);
  const uint32_t header = facilities::Get16(&whole[8]);
  const uint32_t record = facilities::Get16(&whole[10]);
  auto with_count = [&](Bytes b, uint32_t n) {
    facilities::Put32(&b[4], n);
    return b;
  };
  Bytes partial = whole;
  partial.resize(header + 5 * record + 100);  // inside record 6, its count still there
  Bytes long_header = whole;
  facilities::Put16(&long_header[8], header + 32);
  Bytes long_record = whole;
  facilities::Put16(&long_record[10], record + 1);
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> kept;  // the next start's records; none: refused
  };
  const Case cases[] = {
      {"count 0", with_count(whole, 0), six},
      {"count one too low", with_count(whole, 5), six},
      {"count half the records", with_count(whole, 3), six},
      {"count too high", with_count(whole, 20), six},
      {"partial last record", partial, {"A", "B", "C", "D", "E"}},
      {"killed append",
       with_count(Catalogue({"A", "B", "C", "D", "E", "F", "G"}), 6),
       {"A", "B", "C", "D", "E", "F", "G"}},
      {"header length off by 32", long_header, {}},
      {"record length off by one", long_record, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Files()) Erase(name);
    Put("CD.DBF", c.file);
    PutAllIndexes();
    if (!c.kept.empty()) {
      Outcome outcome = Run({' ', k::kEsc, k::kEsc});
      ASSERT_EQ(outcome.exit_status, kExitOk) << outcome.message;
      EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP"}));
      outcome = Run({' ', k::kEsc, k::kEsc});
      ASSERT_EQ(outcome.exit_status, kExitOk) << outcome.message;
      EXPECT_EQ(Artists(Expanded("CD.CMP")), c.kept);
      continue;
    }
    Outcome outcome = RunEndingAtTheErrorReport();
    EXPECT_TRUE(terminal_->at_wait(1).Dump().find("CD.DBF") != std::string::npos)
        << terminal_->at_wait(1).Dump();
    EXPECT_EQ(outcome.exit_status, kExitDataKept);
    EXPECT_NE(outcome.message.find("CD.DBF is kept as it was"), std::string::npos) << outcome.message;
    EXPECT_EQ(Read("CD.DBF"), c.file);
    EXPECT_EQ(Files(), With(IndexFiles(), {"CD.DBF"}));

    EXPECT_THROW(Run({' '}), facilities::ProgramQuit);
    EXPECT_NE(reporter_.reports().back().text.find("restore it from a backup"), std::string::npos);
    EXPECT_EQ(Read("CD.DBF"), c.file);
    EXPECT_EQ(Files(), With(IndexFiles(), {"CD.DBF"}));
  }
}

// A structure table cut short used to make a catalogue of the fields it
// still held; now it makes none.
TEST_F(ProgramFlowTest, CutStructureTableMakesNoCatalogue) {
  PutFieldsTable();
  const Bytes fields = Read("FIELDS.DBF");
  const size_t header = 32 + 4 * 32 + 1;
  for (size_t length : {size_t{0}, size_t{20}, size_t{100}, header, size_t{500}, fields.size() - 2}) {
    SCOPED_TRACE(length);
    for (const std::string& name : Files()) Erase(name);
    Put("FIELDS.DBF", Bytes(fields.begin(), fields.begin() + static_cast<long>(length)));
    EXPECT_THROW(Run({' '}), facilities::ProgramQuit);
    EXPECT_NE(reporter_.reports().back().text.find("FIELDS.DBF"), std::string::npos);
    EXPECT_EQ(Files(), std::vector<std::string>{"FIELDS.DBF"});
  }
  // Asked to end (SIGTERM) while the error report shows why: a failure, not
  // a normal end, and still nothing written.
  Put("FIELDS.DBF", Bytes(fields.begin(), fields.begin() + 500));
  Outcome ended = RunEndingAtTheErrorReport();
  EXPECT_EQ(ended.exit_status, kExitDataKept);
  EXPECT_NE(ended.message.find("FIELDS.DBF"), std::string::npos);
  EXPECT_EQ(Files(), std::vector<std::string>{"FIELDS.DBF"});
  // Without its end byte it still holds every field whole.
  Put("FIELDS.DBF", Bytes(fields.begin(), fields.end() - 1));
  ASSERT_EQ(Run({' ', k::kEsc, k::kEsc}).exit_status, kExitOk);
  Bytes table = Expanded("CD.CMP");
  ASSERT_GT(table.size(), 12u);
  EXPECT_EQ(facilities::Get16(&table[8]), 32u * 112 + 33);
}

// An archive that expands well but is not a catalogue was expanded, CD.CMP
// erased, and the first index build then refused the result.
TEST_F(ProgramFlowTest, ArchiveOfAnotherFileIsAFailedExpansion) {
  PutFieldsTable();
  const Bytes fields = Read("FIELDS.DBF");
  const std::string text = "Records to buy:\nABBA, Gold\n";
  for (const Bytes& content : {fields, Bytes(text.begin(), text.end())}) {
    for (const std::string& name : Files()) Erase(name);
    const Bytes archive = Archive(content);
    Put("CD.CMP", archive);
    Outcome outcome = Run({});  // not a key is awaited: no intro
    EXPECT_EQ(outcome.exit_status, kExitDataKept);
    EXPECT_NE(outcome.message.find("CD.CMP is kept as it was"), std::string::npos) << outcome.message;
    EXPECT_EQ(Read("CD.CMP"), archive);
    EXPECT_EQ(Files(), std::vector<std::string>{"CD.CMP"});
  }
}

// A CD.DBF with one damaged field name (or one made from such a
// FIELDS.DBF) opened, worked and was packed with status 0; the next start
// refused its CD.CMP. Now each table is refused before the menu with
// nothing written, or taken and taken again at the next start.
TEST_F(ProgramFlowTest, ATableIsRefusedAtStartOrTakenAgainAtTheNextStart) {
  for (const store::testing::StructureCase& c : store::testing::StructureCases()) {
    SCOPED_TRACE(c.what);
    const Bytes table = store::testing::TableWithFields(c.fields);
    const Bytes structure = store::testing::StructureTableListing(c.fields);
    for (bool first_run : {false, true}) {
      SCOPED_TRACE(first_run ? "made from FIELDS.DBF" : "CD.DBF at start-up");
      for (const std::string& name : Files()) Erase(name);
      const std::string file = first_run ? "FIELDS.DBF" : "CD.DBF";
      Put(file, first_run ? structure : table);
      if (!c.accepted) {
        EXPECT_THROW(Run({' '}), facilities::ProgramQuit);
        const std::string report = reporter_.reports().back().text;
        EXPECT_NE(report.find(file), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("field ") + c.field), std::string::npos) << report;
        EXPECT_EQ(Files(), std::vector<std::string>{file});
        EXPECT_EQ(Read(file), first_run ? structure : table);
        continue;
      }
      Outcome ended = Run({' ', k::kEsc, k::kEsc});
      ASSERT_EQ(ended.exit_status, kExitOk) << ended.message;
      Outcome again = Run({' ', k::kEsc, k::kEsc});
      ASSERT_EQ(again.exit_status, kExitOk) << again.message;
      EXPECT_EQ(Artists(Expanded("CD.CMP")),
                first_run ? std::vector<std::string>{} : std::vector<std::string>{"ABBA"});
    }
  }
}

TEST_F(ProgramFlowTest, ArchiveWinsOverATableLeftBeside_it) {
  Put("CD.DBF", Catalogue({"OLD"}));
  Bytes archived = Catalogue({"NEW", "NEWER"});
  Put("CD.CMP", Archive(archived));
  PutAllIndexes();
  ASSERT_EQ(Run({' ', k::kEsc, k::kEsc}).exit_status, kExitOk);
  EXPECT_EQ(Expanded("CD.CMP"), archived);
}

TEST_F(ProgramFlowTest, ArtistIndexDecidesWhetherIndexesAreBuilt) {
  Put("CD.DBF", Catalogue({"ABBA"}));
  Put("CD_ART.NTX", Bytes{'x'});
  ASSERT_EQ(Run({' ', k::kEsc, k::kEsc}).exit_status, kExitOk);
  EXPECT_EQ(Files(), std::vector<std::string>({"CD.CMP", "CD_ART.NTX"}));

  Erase("CD_ART.NTX");
  ASSERT_EQ(Run({' ', k::kEsc, k::kEsc}).exit_status, kExitOk);
  EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP"}));
}

TEST_F(ProgramFlowTest, LocksAreSwitchedOnAndLeftOn) {
  Put("CD.DBF", Catalogue({}));
  PutAllIndexes();
  ASSERT_EQ(Run({' ', k::kEsc, k::kEsc}).exit_status, kExitOk);
  EXPECT_TRUE(locks_.caps_lock());
  EXPECT_TRUE(locks_.num_lock());
}

TEST_F(ProgramFlowTest, ReindexItemBuildsAllEightIndexes) {
  Put("CD.DBF", Catalogue({"ABBA"}));
  Put("CD_ART.NTX", Bytes{'x'});
  // Utilities, R runs "Reindex the Data Base".
  Outcome outcome = Run({' ', k::kEnd, 'r', k::kEsc, k::kEsc});
  ASSERT_EQ(outcome.exit_status, kExitOk) << outcome.message;
  EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP"}));
  EXPECT_NE(Read("CD_ART.NTX"), Bytes{'x'});
  const ScreenBuffer& after = terminal_->at_wait(3);
  EXPECT_TRUE(Shows(after, 5, 30, "Reindex the Data Base")) << after.Dump();
  EXPECT_EQ(after.get(5, 30).attr, 0x78);
}

TEST_F(ProgramFlowTest, EscThenAnotherKeyStaysAndEscEscLeaves) {
  Put("CD.DBF", Catalogue({"ABBA"}));
  PutAllIndexes();
  Outcome outcome = Run({' ', k::kEsc, 'n', k::kEsc, k::kEsc});
  ASSERT_EQ(outcome.exit_status, kExitOk);
  EXPECT_TRUE(Shows(terminal_->at_wait(2), 12, 26, "Press ESCape To Confirm Exit"));
  EXPECT_TRUE(Shows(terminal_->at_wait(3), 3, 2, "Add A Record"));
  EXPECT_FALSE(Shows(terminal_->at_wait(3), 12, 26, "Press ESCape"));
  // The run ended cleared: bright white on black, cursor home.
  const ScreenBuffer& end = console_->screen();
  EXPECT_EQ(end.RowText(1), std::string(80, ' '));
  EXPECT_EQ(end.get(1, 0).attr, 0x0F);
  EXPECT_EQ(end.cursor_row() + end.cursor_col(), 0);
}

TEST_F(ProgramFlowTest, EndRequestWhileTheMenuWaitsShutsDownAsLeavingDoes) {
  Bytes original = Catalogue({"ABBA"});
  Put("CD.DBF", original);
  PutAllIndexes();
  terminal_ = nullptr;
  // The request arrives at the second wait (the menu).
  auto run = [&] {
    terminal_ = std::make_unique<ScriptedTerminal>(std::vector<int>{' '});
    terminal_->RequestEndAtWait(1);
    end_terminal_ =
        std::make_unique<EndRequestTerminal>(*terminal_, [this] { return terminal_->end_requested(); });
    console_ = std::make_unique<toolkit::Console>(*end_terminal_);
    Host host{files_, *console_, locks_, table_, printer_, shell_, clock_, data_folders_};
    return RunDiscotel(host);
  };
  Outcome outcome = run();
  EXPECT_EQ(outcome.exit_status, kExitOk) << outcome.message;
  EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP"}));
  EXPECT_EQ(Expanded("CD.CMP"), original);
}

TEST_F(ProgramFlowTest, DamagedArchiveIsReportedAndNothingIsTouched) {
  Bytes old_table = Catalogue({"OLD"});
  Put("CD.DBF", old_table);
  Bytes archive = Archive(Catalogue({"A", "B", "C"}));
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"cut short", Bytes(archive.begin(), archive.begin() + static_cast<long>(archive.size() / 2))},
      {"bad header", Bytes{9, 9, 9, 9}},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("CD.CMP", c.bytes);
    Outcome outcome = Run({});  // not a key is awaited: no intro
    EXPECT_EQ(outcome.exit_status, kExitDataKept);
    EXPECT_NE(outcome.message.find("CD.CMP"), std::string::npos) << outcome.message;
    EXPECT_EQ(Read("CD.CMP"), c.bytes);
    EXPECT_EQ(Read("CD.DBF"), old_table);
    EXPECT_EQ(Files(), std::vector<std::string>({"CD.CMP", "CD.DBF"}));
  }
}

TEST_F(ProgramFlowTest, FailedCompressionKeepsTheTable) {
  Bytes original = Catalogue({"ABBA"});
  // Every write, sync or rename from the n-th on at shut-down: the disk is
  // full or the folder not writable. The table must survive each.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    for (const std::string& name : Files()) Erase(name);
    Put("CD.DBF", original);
    PutAllIndexes();
    store::testing::FailingFileSystem failing(files_);
    // Shut-down starts after the second key; fail from then on.
    terminal_ = std::make_unique<ScriptedTerminal>(std::vector<int>{' ', k::kEsc, k::kEsc});
    end_terminal_ = std::make_unique<EndRequestTerminal>(*terminal_, [] { return false; });
    console_ = std::make_unique<toolkit::Console>(*end_terminal_);
    store::Table table(failing, reporter_, clock_);
    Host host{failing, *console_, locks_, table, printer_, shell_, clock_, data_folders_};
    // Nothing of the run before shut-down writes: arm the fault now.
    failing.FailAt(n);
    Outcome outcome = RunDiscotel(host);
    if (!failing.fired()) {
      EXPECT_GT(n, 3);  // the compression makes several writes that can fail
      break;
    }
    EXPECT_EQ(outcome.exit_status, kExitDataKept);
    EXPECT_NE(outcome.message.find("CD.DBF"), std::string::npos) << outcome.message;
    EXPECT_EQ(Read("CD.DBF"), original);
    EXPECT_FALSE(memory_->Exists("CD.CMP"));
  }
}

TEST_F(ProgramFlowTest, ReadOnlyFolderAtShutDownKeepsTheTable) {
  Bytes original = Catalogue({"ABBA"});
  Put("CD.DBF", original);
  PutAllIndexes();
  store::testing::FailingFileSystem failing(files_);
  failing.SetReadOnly(true);
  Outcome outcome = Run({' ', k::kEsc, k::kEsc}, &failing);
  EXPECT_EQ(outcome.exit_status, kExitDataKept);
  EXPECT_NE(outcome.message.find("CD.DBF"), std::string::npos);
  EXPECT_EQ(Read("CD.DBF"), original);
  EXPECT_FALSE(memory_->Exists("CD.CMP"));
}

// A start-up that could not write CD.DBF (a full disk, a read-only folder)
// advised restoring the sound CD.CMP from a backup copy; it now says what
// stops the write and leaves CD.CMP as it was.
TEST_F(ProgramFlowTest, AStartThatCannotWriteTheTableBlamesTheFolderNotTheArchive) {
  const Bytes archive = Archive(Catalogue({"ABBA"}));
  auto start = [&](store::testing::FailingFileSystem& failing) {
    for (const std::string& name : Files()) Erase(name);
    Put("CD.CMP", archive);
    PutAllIndexes();
    return Run({' ', k::kEsc, k::kEsc}, &failing);
  };
  auto blames_the_folder = [&](const Outcome& outcome, const std::string& fix) {
    EXPECT_EQ(outcome.exit_status, kExitDataKept);
    EXPECT_NE(outcome.message.find("could not write CD.DBF from CD.CMP"), std::string::npos)
        << outcome.message;
    EXPECT_NE(outcome.message.find(fix), std::string::npos) << outcome.message;
    EXPECT_EQ(outcome.message.find("backup"), std::string::npos) << outcome.message;
    EXPECT_EQ(Read("CD.CMP"), archive);
    EXPECT_FALSE(memory_->Exists("CD.DBF"));
  };
  store::testing::FailingFileSystem read_only(files_);
  read_only.SetReadOnly(true);
  blames_the_folder(start(read_only),
                    "The folder cannot be written (read-only, or not yours): make it writable");

  // The disk full at every write of the expansion in turn: creating the
  // table, each write, the sync and the rename that puts it in place.
  int failures = 0;
  for (int n = 1; n < 100; ++n) {
    SCOPED_TRACE(n);
    store::testing::FailingFileSystem full(files_);
    full.FailAt(n);
    Outcome outcome;
    try {
      outcome = start(full);
    } catch (const facilities::ProgramQuit&) {
      break;  // past the expansion: the index build's failure, in the error report
    }
    if (!memory_->Exists("CD.CMP")) break;  // expanded whole
    // The test's rename fails as a folder that cannot be written would.
    blames_the_folder(outcome, full.fired() && outcome.message.find("rename failed") != std::string::npos
                                   ? "make it writable"
                                   : "The disk is full: make room on it");
    ++failures;
  }
  EXPECT_GE(failures, 4);
}

// A Quit in the error report used to name only the innermost routine; the
// report must give the whole chain down from the program.
TEST_F(ProgramFlowTest, QuitOnADamagedTableNamesTheChainAndLeavesTheTable) {
  Bytes table = Catalogue({"ABBA"});
  table.resize(100);  // cut off inside the field descriptors
  Put("CD.DBF", table);
  try {
    Run({' '});
    FAIL() << "the damaged table was not reported";
  } catch (const facilities::ProgramQuit& quit) {
    EXPECT_EQ(quit.chain(),
              (std::vector<std::string>{"RunDiscotel", "PrepareIndexesAndLocks", "ReindexCatalogue"}));
  }
  ASSERT_EQ(reporter_.reports().size(), 1u);
  EXPECT_EQ(Read("CD.DBF"), table);
  EXPECT_FALSE(memory_->Exists("CD.CMP"));
}

TEST_F(ProgramFlowTest, MissingStructureTableOnAFirstRunSaysWhereItLooked) {
  data_folders_ = {{"/usr/share/discotel"},
                   [](const std::string&) { return facilities::NewMemoryFileSystem(); }};
  Outcome outcome = Run({' '});
  EXPECT_EQ(outcome.exit_status, kExitDataKept);
  EXPECT_NE(
      outcome.message.find("FIELDS.DBF is missing (looked in the catalogue folder, /usr/share/discotel)"),
      std::string::npos)
      << outcome.message;
  EXPECT_TRUE(Files().empty());
}

TEST_F(ProgramFlowTest, FirstRunTakesTheStructureTableFromTheProgramsDataFolder) {
  PutFieldsTable();
  const Bytes fields = Read("FIELDS.DBF");
  Erase("FIELDS.DBF");
  data_folders_ = {{"/usr/lib/discotel", "/usr/share/discotel"}, [fields](const std::string& path) {
                     auto folder = facilities::NewMemoryFileSystem();
                     if (path == "/usr/share/discotel") {
                       EXPECT_TRUE(folder->WriteAllAtomically("FIELDS.DBF", fields).ok());
                     }
                     return folder;
                   }};
  Outcome outcome = Run({' ', k::kEsc, k::kEsc});
  EXPECT_EQ(outcome.exit_status, kExitOk) << outcome.message;
  EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP"}));
  EXPECT_EQ(Expanded("CD.CMP")[8] | (Expanded("CD.CMP")[9] << 8), 32 * 112 + 33);  // 112 fields
}

TEST_F(ProgramFlowTest, LeftoverTemporariesOfACutRunAreRemoved) {
  Put("CD.DBF", Catalogue({"ABBA"}));
  PutAllIndexes();
  Put("CD.CMP.tmp4242-0", Bytes{1, 2, 3});
  Put("NOTES.tmp", Bytes{1});
  ASSERT_EQ(Run({' ', k::kEsc, k::kEsc}).exit_status, kExitOk);
  EXPECT_EQ(Files(), With(IndexFiles(), {"CD.CMP", "NOTES.tmp"}));
}

}  // namespace
}  // namespace app
