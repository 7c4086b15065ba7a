/*
 * Runs the subcommands in this process against a real temporary folder and judges them by exit
 * status, by the text on the two streams and by the bytes left in the folder. A test first puts a
 * catalogue there, either packed as CD.CMP or as a bare CD.DBF, and then calls Run, which adds the
 * folder to the arguments. To show that a command wrote nothing, a test takes a snapshot with
 * Folder before the run and compares it with one taken after. Each Run clears the streams, so text
 * needed later has to be copied first. The last test checks how the arguments are recognised and
 * uses no folder.
 */
#include "app/exchange_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/catalogue_files.h"
#include "app/folder_lock.h"
#include "app/usage.h"
#include "facilities/clock_testing.h"
#include "facilities/status_testing.h"
#include "store/archive/codec.h"
#include "store/catalogue_testing.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Tests reach the folder by two ways: setup mostly writes through files_, while the command opens
// dir_ itself through -C. Both must stay on the same directory, so a test that empties dir_ also
// makes files_ anew.
class ExchangeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Of this process alone: other builds may run the same test at once.
    dir_ = ::testing::TempDir() + "/exchange_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(::getpid());
    // An earlier run that was cut short can have left a folder of this name if its process id
    // comes round again. Removing a path that does not exist is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    files_ = facilities::NewPosixFileSystem(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A catalogue at rest: CD.CMP with two CDs, FIELDS.DBF beside it.
  void MakeArchive() {
    // The table is built as CD.DBF first, since packing reads that file; it can be removed only
    // once CD.CMP exists. The song length 2.45 stands for 2 minutes 45 seconds, and find shows it
    // as (2:45).
    store::testing::TestCatalogue catalogue(*files_);
    catalogue.Create();
    catalogue.AddCd("ABBA", "GOLD", {{"WATERLOO", 2.45}}, 7);
    catalogue.AddCd("CREAM", "WHEELS OF FIRE", {}, 8);
    facilities::testing::FixedClock clock;
    // A failed ASSERT in a helper leaves the helper, not the test that called it, so the test goes
    // on with a folder half set up and reports further failures.
    ASSERT_OK(CompressTable(*files_, clock));
    ASSERT_OK(files_->Remove("CD.DBF"));
  }

  void WriteFile(const std::string& name, const std::string& text) {
    // Binary mode keeps CR, LF and NUL bytes as the test wrote them. The unnamed stream is closed
    // at the end of the statement, so the file is complete before the next Run reads it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  // Every file of the folder and its bytes.
  std::map<std::string, std::string> Folder() {
    std::map<std::string, std::string> out;
    // The listing does not go down into subfolders: one appears as a name with empty contents. A
    // test that cares what is inside a subfolder has to look there itself.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      out[entry.path().filename().string()] = bytes.str();
    }
    return out;
  }

  int Run(std::vector<std::string> args, const OutputDevice& device = {}) {
    out_.str("");
    err_.str("");
    // The option goes in right after the subcommand: import new.csv becomes import -C DIR new.csv.
    // Before a "--" it is thus still read as an option. The arguments must hold at least the
    // subcommand, or begin() + 1 would point past the end.
    args.insert(args.begin() + 1, {"-C", dir_});
    return RunExchangeCommand(args, out_, err_, device);
  }

  std::string dir_;
  std::unique_ptr<facilities::FileSystem> files_;
  // These hold the output of the latest Run alone.
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ExchangeCommandTest, ImportPacksTheCatalogueBackAndWritesTheIndexFiles) {
  MakeArchive();
  // Kept to show below that CD.CMP was really replaced and not just left in place.
  const std::string archive = Folder()["CD.CMP"];
  WriteFile("new.csv", "ARTIST,TITLE,CATALOG\nDEEP PURPLE,MACHINE HEAD,9\n");

  ASSERT_EQ(Run({"import", "new.csv"}), kExitOk) << err_.str();

  EXPECT_NE(out_.str().find("Imported 1 CD from a DISCOTEL export."), std::string::npos) << out_.str();
  auto folder = Folder();
  EXPECT_EQ(folder.count("CD.DBF"), 0u);
  EXPECT_NE(folder["CD.CMP"], archive);
  for (const char* index :
       {"CD_ART", "CD_CAT", "CD_TITLE", "CD_TYPE", "CD_LABEL", "CD_REL", "CD_LEN", "CD_NUM"}) {
    EXPECT_EQ(folder.count(std::string(index) + ".NTX"), 1u) << index;
  }
  ASSERT_EQ(Run({"export", "--order", "catalog"}), kExitOk) << err_.str();
  std::string csv = out_.str();
  // The leading line end ties the match to the start of a row. In the next check, two empty
  // columns between the title and 9 put the catalogue number in the fifth column.
  EXPECT_NE(csv.find("\r\nABBA,GOLD,"), std::string::npos);
  EXPECT_NE(csv.find("\r\nDEEP PURPLE,MACHINE HEAD,,,9,"), std::string::npos) << csv;
  // In catalogue order CREAM has number 8 and DEEP PURPLE 9, so the imported CD comes after it.
  EXPECT_LT(csv.find("CREAM"), csv.find("DEEP PURPLE"));
}

// The import packs CD.CMP while it writes the rows: the archive is the one
// packing the finished table gives, header and all, over more than one of
// the encoder's chunks; and an import a bad row stops leaves the folder as
// it was, no half-packed archive or spilled bits behind.
TEST_F(ExchangeCommandTest, AnImportPacksAsItWritesTheArchiveThatPackingTheTableGives) {
  MakeArchive();
  std::string good = "ARTIST,TITLE,CATALOG\n";
  // The numbers run from 91 to 9300, made by putting a 9 before the counter, so they clash neither
  // with each other nor with the 7 and 8 already in the archive.
  for (int i = 1; i <= 300; ++i)
    good += "ARTIST " + std::to_string(i) + ",TITLE,9" + std::to_string(i) + "\n";
  WriteFile("good.csv", good);
  // The bad row comes last, after 300 good ones, so the refusal has to hold even when nearly the
  // whole input was fine.
  WriteFile("bad.csv", good + "BAD,TITLE,abc\n");
  const auto before = Folder();

  EXPECT_EQ(Run({"import", "bad.csv"}), kExitDataKept);
  EXPECT_EQ(Folder(), before);

  ASSERT_EQ(Run({"import", "good.csv"}), kExitOk) << err_.str();
  const std::string archive = Folder()["CD.CMP"];
  auto table = store::archive::ExplodeBytes(Bytes(archive.begin(), archive.end()));
  ASSERT_OK(table.status());
  ASSERT_GT(table->size(), 2 * store::archive::kImplodeChunk);
  const Bytes& t = *table;
  // A DBF header keeps the record count from byte 4 on, low byte first. Two CDs from the archive
  // and 300 imported make 302, which is 0x012E, so t[4] is 0x2E and t[5] is 0x01. The low 16 bits
  // are enough for this size.
  EXPECT_EQ(t[4] | t[5] << 8, 302) << "the header counts every record";
  // The next two header numbers, also low byte first, are the length of the header and the length
  // of one record. Together with the count they fix the exact size of the table, so a missing or
  // extra record shows up in the check that follows.
  const size_t header = t[8] | t[9] << 8, record = t[10] | t[11] << 8;
  EXPECT_EQ(t.size(), header + 302 * record + 1) << "every record, then the end mark";
  EXPECT_EQ(t.back(), 0x1A);
  // Packing the expanded table in one go must give the same bytes as the import wrote piece by
  // piece. A difference at a chunk border would show here even if the archive still expanded
  // correctly.
  auto packed = store::archive::ImplodeBytes(*table);
  ASSERT_OK(packed.status());
  EXPECT_EQ(std::string(packed->begin(), packed->end()), archive);
  ASSERT_EQ(Run({"export", "--order", "catalog"}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("\r\nARTIST 300,TITLE,,,9300,"), std::string::npos);
}

TEST_F(ExchangeCommandTest, BadRowsDryRunsExportsAndFiguresLeaveTheFolderAsItWas) {
  MakeArchive();
  WriteFile("bad.csv", "ARTIST,PRICE\nGOOD,1.00\nBAD,abc\n");
  WriteFile("good.csv", "ARTIST,PRICE\nGOOD,1.00\n");
  const auto before = Folder();

  EXPECT_EQ(Run({"import", "bad.csv"}), kExitDataKept);
  EXPECT_EQ(err_.str(),
            "discotel: bad.csv: 1 bad row; nothing was imported\n"
            "  line 3: PRICE: \"abc\" is not a number\n");
  EXPECT_EQ(Folder(), before);

  EXPECT_EQ(Run({"import", "--dry-run", "good.csv"}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("Dry run: would import 1 CD"), std::string::npos) << out_.str();
  EXPECT_EQ(Folder(), before);

  EXPECT_EQ(Run({"export", "--format", "json"}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("\"ARTIST\":\"ABBA\""), std::string::npos) << out_.str();
  EXPECT_EQ(Run({"stats"}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("CDs                    2\n"), std::string::npos) << out_.str();
  // One comparison covers the dry run, the export and the stats, as none of them may write.
  EXPECT_EQ(Folder(), before);
}

// An import into a folder whose CD.DBF had a damaged field name said
// "Imported 1 CD" and left a CD.CMP the next start refused. Now the import
// refuses such a table, or one made from such a FIELDS.DBF, and changes
// nothing; what it takes, export (and the next start) takes again.
TEST_F(ExchangeCommandTest, ImportRefusesATableTheNextStartWouldRefuse) {
  for (const store::testing::StructureCase& c : store::testing::StructureCases()) {
    SCOPED_TRACE(c.what);
    // Each structure is tried twice: as the fields of an existing CD.DBF, and as a FIELDS.DBF from
    // which the import would have to make the table.
    for (bool first_run : {false, true}) {
      SCOPED_TRACE(first_run ? "made from FIELDS.DBF" : "CD.DBF");
      // The folder is emptied for each round, so that a CD.CMP from an accepted case cannot serve
      // as the catalogue of the next one.
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      files_ = facilities::NewPosixFileSystem(dir_);
      const std::string file = first_run ? "FIELDS.DBF" : "CD.DBF";
      const std::vector<uint8_t> bytes = first_run ? store::testing::StructureTableListing(c.fields)
                                                   : store::testing::TableWithFields(c.fields);
      ASSERT_OK(files_->WriteAllAtomically(file, bytes));
      WriteFile("good.csv", "ARTIST\nGOOD\n");
      const auto before = Folder();
      const int status = Run({"import", "good.csv"});
      if (!c.accepted) {
        // A refusal has to name both the file and the field at fault, print nothing to the output
        // and leave the folder byte for byte the same.
        EXPECT_EQ(status, kExitDataKept);
        EXPECT_NE(err_.str().find(file), std::string::npos) << err_.str();
        EXPECT_NE(err_.str().find(std::string("field ") + c.field), std::string::npos) << err_.str();
        EXPECT_EQ(out_.str(), "");
        EXPECT_EQ(Folder(), before);
        continue;
      }
      ASSERT_EQ(status, kExitOk) << err_.str();
      ASSERT_EQ(Run({"export"}), kExitOk) << err_.str();
      EXPECT_NE(out_.str().find("GOOD"), std::string::npos) << out_.str();
      facilities::testing::FixedClock clock;
      // The archive is expanded in a memory file system that holds nothing but CD.CMP, so it has
      // to be complete by itself, and the folder is not touched by the check.
      auto copy = facilities::NewMemoryFileSystem();
      ASSERT_OK(copy->WriteAllAtomically("CD.CMP", *files_->ReadAll("CD.CMP")));
      EXPECT_OK(ExpandArchive(*copy));
    }
  }
}

TEST_F(ExchangeCommandTest, AFolderInUseIsRefusedWithoutTouchingAFile) {
  MakeArchive();
  WriteFile("good.csv", "ARTIST\nGOOD\n");
  const auto before = Folder();
  // The lock has to stay in scope until the last Run below, or the commands would find the folder
  // free.
  auto lock = facilities::FolderLock::Take(dir_);
  ASSERT_OK(lock.status());
  for (std::vector<std::string> args :
       {std::vector<std::string>{"import", "good.csv"}, std::vector<std::string>{"export"},
        std::vector<std::string>{"stats"}, std::vector<std::string>{"find", "abba"}}) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(Run(args), kExitFolderBusy);
    EXPECT_NE(err_.str().find("another copy of DISCOTEL is already working on the catalogue"),
              std::string::npos)
        << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
  EXPECT_EQ(Folder(), before);
}

// A killed import left CD.CMP.tmp files of several MB that only a
// full-screen start removed: each subcommand removes them once it holds the
// folder, and keeps every name it does not make.
TEST_F(ExchangeCommandTest, EverySubcommandRemovesTheTemporariesOfARunCutShort) {
  WriteFile("good.csv", "ARTIST\nGOOD\n");
  const std::vector<std::string> ours = {"CD.CMP.tmp4242-0", "CD_ART.NTX.tmp17-3", "export.csv.tmp9-12"};
  // A leftover is a name, then .tmp, a number, a dash and a number, with nothing after. Each of
  // these breaks that form in one place: no numbers at all, no second or no first number, a letter
  // for the first number, no name before .tmp, or more text after it.
  const std::vector<std::string> others = {"NOTES.tmp",     "CD.CMP.tmp", "CD.CMP.tmp42-",  "CD.CMP.tmp-1",
                                           "CD.CMP.tmpx-1", ".tmp1-1",    "song.tmp1-1.mp3"};
  for (std::vector<std::string> args :
       {std::vector<std::string>{"export"}, std::vector<std::string>{"stats"},
        std::vector<std::string>{"find", "gold"}, std::vector<std::string>{"import", "good.csv"}}) {
    SCOPED_TRACE(args[0]);
    // The catalogue and the leftovers are made again for each subcommand, since the one before has
    // removed the leftovers and an import changes the catalogue.
    MakeArchive();
    for (const std::string& name : ours) WriteFile(name, "left over");
    for (const std::string& name : others) WriteFile(name, "the user's");
    ASSERT_EQ(Run(args), kExitOk) << err_.str();
    const auto folder = Folder();
    for (const std::string& name : ours) EXPECT_EQ(folder.count(name), 0u) << name;
    for (const std::string& name : others) EXPECT_EQ(folder.count(name), 1u) << name;
  }
}

// 2 GB of NUL bytes on the standard input took 7.7 GB of memory before they
// were refused. What no import can take is refused as it is read, saying
// where and what to give instead; nothing is written.
TEST_F(ExchangeCommandTest, InputThatIsNoCsvTextIsRefusedAsItIsRead) {
  MakeArchive();
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"zeros.csv", std::string(3 << 20, '\0'),
       "discotel: zeros.csv is not CSV text: it holds a NUL byte on line 1. Nothing was imported; give the "
       "CSV file"},
      {"late.csv", "ARTIST,PRICE\r\nA,1.00\rB,2.00\n" + std::string(2 << 20, 'x') + std::string(1, '\0'),
       "discotel: late.csv is not CSV text: it holds a NUL byte on line 4."},
      {"long.csv", std::string(3 << 20, 'x'),
       "discotel: long.csv is not a CSV export: its first line, the header row of column names, runs on past "
       "1 MB."},
  };
  const auto before = Folder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.name, c.text);
    EXPECT_EQ(Run({"import", c.name}), kExitDataKept);
    // rfind with position 0 looks at the start alone, so this asks whether the message begins with
    // the expected text.
    EXPECT_EQ(err_.str().rfind(c.message, 0), 0u) << err_.str();
    EXPECT_EQ(out_.str(), "");
    // The snapshot was taken before the input file was written, so the file has to go before the
    // two can be equal.
    fs::remove(dir_ + "/" + c.name);
    EXPECT_EQ(Folder(), before);
  }
}

// A header row the catalogue cannot take is refused as any bad header row
// is, before the rows after it are read.
TEST_F(ExchangeCommandTest, AnUnknownHeaderRowIsRefusedWithTheFirstTwentyColumnsNamed) {
  MakeArchive();
  std::string csv = "ARTIST";
  // ARTIST is a known field and C1 to C30 are not. Of these 30 the message names the first twenty,
  // up to C20, and counts the other 10. The data row has 30 commas, so its 31 columns match the
  // header.
  for (int i = 1; i <= 30; ++i) csv += ",C" + std::to_string(i);
  WriteFile("wide.csv", csv + "\nA" + std::string(30, ',') + "\n");
  const auto before = Folder();
  EXPECT_EQ(Run({"import", "wide.csv"}), kExitDataKept);
  EXPECT_EQ(
      err_.str().rfind("discotel: wide.csv: 1 bad row; nothing was imported\n  line 1: the header row", 0),
      0u)
      << err_.str();
  EXPECT_NE(err_.str().find("\"C20\" and 10 more are not a field of the catalogue\n"), std::string::npos)
      << err_.str();
  EXPECT_EQ(Folder(), before);
}

TEST_F(ExchangeCommandTest, ATableLeftByARunCutShortIsImportedIntoAndPacked) {
  // The table is not packed here, so the folder holds CD.DBF and no CD.CMP. The import has to read
  // that table, add its row, pack both CDs and remove CD.DBF.
  store::testing::TestCatalogue catalogue(*files_);
  catalogue.Create();
  catalogue.AddCd("ABBA", "GOLD", {}, 7);
  WriteFile("new.csv", "ARTIST\nCREAM\n");
  ASSERT_EQ(Run({"import", "new.csv"}), kExitOk) << err_.str();
  EXPECT_EQ(Folder().count("CD.DBF"), 0u);
  ASSERT_EQ(Run({"stats", "--format", "json"}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("\"cds\": 2,"), std::string::npos) << out_.str();
}

TEST_F(ExchangeCommandTest, ImportIntoAFolderWithoutACatalogueMakesOneFromTheStructureTable) {
  std::ifstream structure(std::string(DISCOTEL_SOURCE_DIR) + "/data/FIELDS.DBF", std::ios::binary);
  std::stringstream bytes;
  bytes << structure.rdbuf();
  WriteFile("FIELDS.DBF", bytes.str());
  WriteFile("new.csv", "ARTIST\nCREAM\n");
  // The export of a folder with no catalogue yet used to be refused; it is
  // the header row alone now, a template to fill in, and writes nothing.
  const auto before = Folder();
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(Run({"export", "--format", format}), kExitOk) << err_.str();
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(Folder(), before);
  }
  // The output is still that of the last round of the loop, the JSON one: an empty list.
  EXPECT_EQ(out_.str(), "[]\n");
  EXPECT_EQ(Run({"export"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str().substr(0, 20), "ARTIST,TITLE,LABEL,T");
  // The first line end is also the last two characters, so the output is the header row and
  // nothing more.
  EXPECT_EQ(out_.str().find("\r\n"), out_.str().size() - 2);
  ASSERT_EQ(Run({"import", "new.csv"}), kExitOk) << err_.str();
  EXPECT_EQ(Folder().count("CD.CMP"), 1u);
}

// Exported in artist order by default, a catalogue imported into a new
// folder had a CD from the middle of the numbering last.
TEST_F(ExchangeCommandTest, ExportListsTheCdsInRecordOrderUnlessAnOrderIsNamed) {
  store::testing::TestCatalogue catalogue(*files_);
  catalogue.Create();
  // The CDs are added in an order that neither the artists nor the numbers 9, 3, 5 would give:
  // sorted by either, ABBA would be first and ZAPPA last. The default can therefore not pass by
  // chance.
  catalogue.AddCd("ZAPPA", "ONE", {}, 9);
  catalogue.AddCd("ABBA", "TWO", {}, 3);
  catalogue.AddCd("MOTORHEAD", "THREE", {}, 5);
  ASSERT_EQ(Run({"export"}), kExitOk) << err_.str();
  const std::string csv = out_.str();
  EXPECT_LT(csv.find("ZAPPA"), csv.find("ABBA"));
  EXPECT_LT(csv.find("ABBA"), csv.find("MOTORHEAD"));
  ASSERT_EQ(Run({"export", "--order", "artist"}), kExitOk) << err_.str();
  EXPECT_LT(out_.str().find("ABBA"), out_.str().find("MOTORHEAD"));
  EXPECT_LT(out_.str().find("MOTORHEAD"), out_.str().find("ZAPPA"));
  ASSERT_EQ(Run({"export", "--order", "record"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), csv);
}

TEST_F(ExchangeCommandTest, ExportGoesToAFileButNeverOverTheCatalogue) {
  MakeArchive();
  ASSERT_EQ(Run({"export", "-o", "cds.csv"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Folder()["cds.csv"].substr(0, 7), "ARTIST,");
  const std::string archive = Folder()["CD.CMP"];
  // The name is given in lower case on purpose: the catalogue's files are protected whatever the
  // case, even where the file system would take cd.cmp for a different file.
  EXPECT_EQ(Run({"export", "-o", "cd.cmp"}), kExitDataKept);
  EXPECT_NE(err_.str().find("will not write the export over cd.cmp"), std::string::npos) << err_.str();
  EXPECT_EQ(Folder()["CD.CMP"], archive);
}

TEST_F(ExchangeCommandTest, ASpreadsheetGoesToTheFileNamedOrToTheStandardOutputOnlyWhenAskedFor) {
  MakeArchive();
  const auto before = Folder();
  EXPECT_EQ(Run({"export", "--format", "xlsx"}), kExitUsage);
  EXPECT_EQ(err_.str().find("discotel: export: an xlsx export is a binary file: name it with -o FILE"), 0u)
      << err_.str();
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Run({"export", "--format", "xlsx", "-o", "-"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str().substr(0, 4), "PK\x03\x04");  // a zip, as every xlsx is
  EXPECT_EQ(Folder(), before);
  // Copied now, because the next Run clears the stream.
  const std::string to_stdout = out_.str();

  ASSERT_EQ(Run({"export", "--format", "xlsx", "-o", "cds.xlsx"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "");
  auto after = Folder();
  EXPECT_EQ(after.size(), before.size() + 1);
  // The two exports are compared by size, not byte by byte.
  EXPECT_EQ(after["cds.xlsx"].size(), to_stdout.size());
  EXPECT_EQ(Run({"export", "--format", "xlsx", "-o", "CD.CMP"}), kExitDataKept);
  EXPECT_NE(err_.str().find("will not write the export over CD.CMP"), std::string::npos) << err_.str();
  EXPECT_EQ(Folder(), after);
}

// Paths an xlsx export cannot be written to: a clear message, and nothing
// left behind, neither in the folder nor beside the path.
TEST_F(ExchangeCommandTest, AnXlsxPathThatCannotBeWrittenIsNamedAndLeavesNothingBehind) {
  MakeArchive();
  // A plain file, used below as if it were a folder in the path.
  WriteFile("cds.csv", "not a folder");
  fs::create_directories(dir_ + "/a folder");
  const auto before = Folder();
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::string folder = facilities::FolderPath(dir_);
  const Case cases[] = {
      {"no such folder/cds.xlsx",
       "no such folder/cds.xlsx: the folder " + folder + "/no such folder does not exist\n"},
      {"cds.csv/cds.xlsx", "cds.csv/cds.xlsx: " + folder + "/cds.csv is not a folder\n"},
      {"a folder", "a folder: it is a folder\n"},
      {"a folder/..", "a folder/.. is not a file name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Run({"export", "--format", "xlsx", "-o", c.path}), kExitDataKept);
    EXPECT_EQ(err_.str().find("discotel: "), 0u) << err_.str();
    EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
    EXPECT_EQ(Folder(), before);
    // Folder does not look inside subfolders, so a temporary file left in this one would otherwise
    // go unnoticed.
    EXPECT_TRUE(fs::is_empty(dir_ + "/a folder"));
  }
}

// An -o into a missing folder said that a temporary file could not be
// made in "the catalogue folder"; now the message names the folder, and
// the export is refused before the catalogue is read.
TEST_F(ExchangeCommandTest, AnExportIntoAFolderThatIsNotThereNamesThatFolder) {
  MakeArchive();
  WriteFile("plain", "");
  const auto before = Folder();
  const std::string dir = facilities::FolderPath(dir_);
  // A relative output is reported joined to the catalogue folder, an absolute one as it was typed.
  // When several levels are missing, the message names the folder that would hold the file, not
  // the first missing one above it.
  const std::pair<std::string, std::string> cases[] = {
      {"missing/x.csv",
       "cannot write " + dir + "/missing/x.csv: the folder " + dir + "/missing does not exist\n"},
      {dir_ + "/missing/deeper/x.csv", "cannot write " + dir_ + "/missing/deeper/x.csv: the folder " + dir +
                                           "/missing/deeper does not exist\n"},
      {"plain/x.csv", "cannot write " + dir + "/plain/x.csv: " + dir + "/plain is not a folder\n"},
  };
  for (const auto& [output, message] : cases) {
    SCOPED_TRACE(output);
    EXPECT_EQ(Run({"export", "-o", output}), kExitDataKept);
    EXPECT_EQ(err_.str(), "discotel: " + message);
    EXPECT_EQ(Folder(), before);
  }
}

TEST_F(ExchangeCommandTest, CommandLineMistakesAreUsageErrorsAndHelpIsNot) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"export", "--help"}, kExitOk},
      {{"import", "--help"}, kExitOk},
      {{"stats", "--help"}, kExitOk},
      {{"export", "--format", "xml"}, kExitUsage},
      {{"export", "--order", "colour"}, kExitUsage},
      {{"stats", "--format", "csv"}, kExitUsage},
      {{"import"}, kExitUsage},
      {{"import", "a.csv", "b.csv"}, kExitUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(Run(c.args), c.status) << err_.str();
  }
  Run({"export", "--help"});
  EXPECT_NE(out_.str().find("--order"), std::string::npos);
  // No catalogue was made for this test, so an empty folder shows that neither the help nor a
  // refused command line creates a file.
  EXPECT_EQ(Folder().size(), 0u);
}

TEST_F(ExchangeCommandTest, FindListsTheCdsFoundAndTheirSongsAndWritesNothing) {
  MakeArchive();
  const auto before = Folder();
  // The number is right-aligned in 6 columns, two blanks follow, and the artist with its padding
  // fills 30: ABBA is 4 and 26 blanks, CREAM 5 and 25. Titles thus start in the same column.
  const std::string abba = "     7  ABBA" + std::string(26, ' ') + "GOLD\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Case does not matter, and a song line appears only for a song that matches. So "e" finds ABBA
  // through WATERLOO, but with the field set to artist ABBA drops out. A word and a number range
  // must both hold: 7 with cream finds nothing, and the status is then 1.
  const Case cases[] = {
      {{"find", "gold"}, 0, abba},
      {{"find", "Waterloo"}, 0, abba + "  song 1: WATERLOO (2:45)\n"},
      {{"find", "e"},
       0,
       abba + "  song 1: WATERLOO (2:45)\n     8  CREAM" + std::string(25, ' ') + "WHEELS OF FIRE\n"},
      {{"find", "--field", "artist", "e"}, 0, "     8  CREAM" + std::string(25, ' ') + "WHEELS OF FIRE\n"},
      {{"find", "--catalog", "8-9"}, 0, "     8  CREAM" + std::string(25, ' ') + "WHEELS OF FIRE\n"},
      {{"find", "--catalog", "7", "cream"}, 1, ""},
      {{"find", "zeppelin"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Run(c.args), c.status) << err_.str();
    EXPECT_EQ(out_.str(), c.out);
    // Not a terminal: no count.
    EXPECT_EQ(err_.str(), "");
  }
  EXPECT_EQ(Folder(), before);
}

TEST_F(ExchangeCommandTest, FindOnATerminalCutsLinesToItsWidthAndCounts) {
  MakeArchive();
  EXPECT_EQ(Run({"find", "waterloo"}, OutputDevice{true, 20}), kExitOk);
  // Both lines are cut to exactly 20 columns: 6 for the number, 2 blanks, ABBA and 8 blanks of
  // padding; and the song line up to its opening bracket. The count below is of CDs, so the song
  // line does not add to it.
  EXPECT_EQ(out_.str(), "     7  ABBA        \n  song 1: WATERLOO (\n");
  EXPECT_EQ(err_.str(), "1 CD of 2\n");
  EXPECT_EQ(Run({"find", "zeppelin"}, OutputDevice{true, 80}), 1);
  EXPECT_EQ(err_.str(), "0 CDs of 2\n");
}

TEST_F(ExchangeCommandTest, FindGivesCsvAndJsonAsExportWritesThem) {
  MakeArchive();
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(Run({"export", "--format", format}), kExitOk);
    const std::string all = out_.str();
    ASSERT_EQ(Run({"find", "--format", format, "gold"}), kExitOk) << err_.str();
    const std::string found = out_.str();
    // The export of both CDs less CREAM's row (CSV: its line; JSON: the
    // comma and line end before its object, and the object).
    const bool csv = format == std::string("csv");
    const size_t cream = all.find(csv ? "\r\nCREAM" : ",\n{\"ARTIST\":\"CREAM\"");
    ASSERT_NE(cream, std::string::npos);
    // Starting 2 further on skips the line end before CREAM in either format, CR LF in CSV and
    // comma LF in JSON, so the search finds the end of CREAM's own row or object.
    const size_t cream_end = all.find('\n', cream + 2);
    // CSV keeps the line end before CREAM, which closes ABBA's row, and drops the one after. JSON
    // drops the comma and line end before the object and keeps the line end after it, so the list
    // stays well formed without a trailing comma.
    EXPECT_EQ(found, csv ? all.substr(0, cream + 2) + all.substr(cream_end + 1)
                         : all.substr(0, cream) + all.substr(cream_end));
    ASSERT_EQ(Run({"find", "--format", format, "zeppelin"}), 1);
    // When nothing is found, the output is still a valid file of its kind: the CSV header row
    // alone, or an empty JSON list.
    EXPECT_EQ(out_.str(), format == std::string("csv") ? all.substr(0, all.find("\r\n") + 2) : "[]\n");
  }
}

TEST_F(ExchangeCommandTest, FindReadsATableLeftByARunCutShort) {
  store::testing::TestCatalogue catalogue(*files_);
  catalogue.Create();
  catalogue.AddCd("ABBA", "GOLD", {}, 7);
  EXPECT_EQ(Run({"find", "abba"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "     7  ABBA" + std::string(26, ' ') + "GOLD\n");
}

TEST_F(ExchangeCommandTest, FindOfADamagedOrMissingCatalogueChangesNothing) {
  EXPECT_EQ(Run({"find", "abba"}), kExitDataKept);
  EXPECT_NE(err_.str().find("there is no catalogue"), std::string::npos) << err_.str();
  MakeArchive();
  std::string archive = Folder()["CD.CMP"];
  // Half an archive is still there to be opened but cannot be expanded in full, which sets this
  // case apart from the missing catalogue above.
  archive.resize(archive.size() / 2);
  WriteFile("CD.CMP", archive);
  const auto before = Folder();
  EXPECT_EQ(Run({"find", "abba"}), kExitDataKept);
  EXPECT_NE(err_.str().find("could not expand CD.CMP"), std::string::npos) << err_.str();
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Folder(), before);
}

TEST_F(ExchangeCommandTest, FindRefusesQueriesItCannotTakeAsUsage) {
  MakeArchive();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The byte 0xF6 followed by r is no valid UTF-8 sequence. A blank word is named by its position
  // when there are several, hence word 2 for the tab. The range 9-3 is refused because it runs
  // backwards.
  const Case cases[] = {
      {{"find"}, "find needs a word to look for, or --catalog"},
      {{"find", ""}, "the word is empty"},
      {{"find", "abba", "\t"}, "word 2 holds nothing but blanks"},
      {{"find", "bj\xf6rk"}, "the word is not UTF-8 text"},
      {{"find", "--catalog", "9-3", "x"}, "--catalog"},
      {{"find", "--catalog", "x", "abba"}, "--catalog"},
      {{"find", "--field", "songs", "x"}, "--field"},
      {{"find", "--format", "xml", "x"}, "--format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(Run(c.args), kExitUsage);
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    EXPECT_EQ(out_.str(), "");
  }
  // A word that looks like an option, after --.
  EXPECT_EQ(Run({"find", "--", "-gold"}), 1) << err_.str();
  EXPECT_EQ(Run({"find", "--help"}), kExitOk);
  EXPECT_NE(out_.str().find("1 none was"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("--field"), std::string::npos) << out_.str();
}

TEST(ExchangeCommandLine, SubcommandsAreToldFromTheFullScreenProgram) {
  EXPECT_TRUE(IsExchangeCommand({"export"}));
  EXPECT_TRUE(IsExchangeCommand({"-C", "cds", "import", "a.csv"}));
  EXPECT_TRUE(IsExchangeCommand({"-Ccds", "stats"}));
  EXPECT_TRUE(IsExchangeCommand({"find", "abba"}));
  EXPECT_FALSE(IsExchangeCommand({}));
  EXPECT_FALSE(IsExchangeCommand({"--help"}));
  // Here export is the folder that -C takes as its value, so no subcommand is left.
  EXPECT_FALSE(IsExchangeCommand({"-C", "export"}));
}

}  // namespace
}  // namespace app
