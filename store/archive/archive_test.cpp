/*
 * Runs the archive's two directions over files held in memory, through a wrapper that can make the
 * host fail. Each fixture test puts its input straight into the memory file system, runs Compress
 * or Expand through the wrapper, and reads the outcome back from memory, so an armed fault strikes
 * only the run being tested. Besides the returned status, the failure tests look at the old
 * output's bytes and at the folder's list of files, which would show a temporary file left behind.
 * The last test calls the table check directly on damaged images, without codec or files.
 */
#include "store/archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bench/catalogue_generator.h"
#include "facilities/file_system_testing.h"
#include "store/archive/codec.h"
#include "store/archive/table_check.h"
#include "store/catalogue_structure.h"

namespace store::archive {
namespace {

using facilities::File;
using facilities::FileSystem;
using facilities::OpenMode;
using facilities::Result;
using facilities::Status;
using Bytes = std::vector<uint8_t>;

// Fails writes once `write_budget` bytes have been written (a full disk),
// reads of files named `unreadable`, and renames when told to.
class FailingFileSystem final : public facilities::testing::ForwardingFileSystem {
 public:
  explicit FailingFileSystem(FileSystem& base) : ForwardingFileSystem(base) {}
  // One budget for all files opened through this object, counted down by each write. It is read at
  // write time, so a change also reaches files already open.
  uint64_t write_budget = UINT64_MAX;
  // Compared exactly, case included, with the name a file is wrapped under, and only at that
  // moment: set it before the run opens the file.
  std::string unreadable;
  bool fail_rename = false;

  Status Rename(const std::string& from, const std::string& to) override {
    if (fail_rename) return Status::IoError(to + ": rename refused");
    return ForwardingFileSystem::Rename(from, to);
  }

 protected:
  std::unique_ptr<File> WrapFile(const std::string& name, std::unique_ptr<File> file) override {
    return std::make_unique<FailingFile>(*this, std::move(file), name == unreadable);
  }

 private:
  class FailingFile final : public facilities::testing::ForwardingFile {
   public:
    FailingFile(FailingFileSystem& fs, std::unique_ptr<File> base, bool unreadable)
        : ForwardingFile(std::move(base)), fs_(fs), unreadable_(unreadable) {}
    Status ReadAt(uint64_t offset, std::span<uint8_t> out, size_t* got) override {
      // The read at offset 0 still succeeds, so the input opens and delivers its first bytes; the
      // error comes from inside the transfer, not as a failure to open.
      if (unreadable_ && offset > 0) return Status::IoError("read error");
      return base().ReadAt(offset, out, got);
    }
    // No view of an unreadable file: its reads must meet the error.
    const uint8_t* MapRead(uint64_t size) override { return unreadable_ ? nullptr : base().MapRead(size); }
    Status WriteAt(uint64_t offset, std::span<const uint8_t> data) override {
      // A write larger than what is left is refused whole and leaves the budget as it was: with
      // 3000 left, a write of 4000 stores nothing, and one of 1000 after it would still pass.
      if (data.size() > fs_.write_budget) return Status::DiskFull("No space left on device");
      fs_.write_budget -= data.size();
      return base().WriteAt(offset, data);
    }

   private:
    FailingFileSystem& fs_;
    bool unreadable_;
  };
};

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest() : memory_(facilities::NewMemoryFileSystem()), fs_(*memory_) {}

  void Put(const std::string& name, const Bytes& data) {
    ASSERT_TRUE(memory_->WriteAllAtomically(name, data).ok());
  }
  // Returns a value, so it can't use ASSERT, which needs a void function: a file that cannot be
  // read is recorded as a failure and the test goes on with empty bytes.
  Bytes Get(const std::string& name) {
    auto data = memory_->ReadAll(name);
    EXPECT_TRUE(data.ok()) << name;
    return data.ok() ? data.value() : Bytes{};
  }
  // Sorted, so that comparisons do not depend on the order in which the file system lists its
  // names.
  std::vector<std::string> Files() {
    auto names = memory_->List();
    std::vector<std::string> out = names.value();
    std::sort(out.begin(), out.end());
    return out;
  }
  // Builds an archive in memory with the codec alone, so the tests of Expand do not depend on
  // Compress and can use codings and dictionaries that Compress never writes.
  static Bytes Stream(const Bytes& data, LiteralCoding coding = LiteralCoding::kCoded,
                      size_t dictionary = 4096) {
    ImplodeOptions options;
    options.coding = coding;
    options.dictionary_size = dictionary;
    return ImplodeBytes(data, options).value();
  }

  // The table's two directions, as the program runs them.
  ArchiveResult PackTable() { return Compress(fs_, kTableName); }
  // An empty rule still asks for a well-formed table, but demands no particular fields; passing no
  // rule at all would skip the table check.
  ArchiveResult UnpackArchive() { return Expand(fs_, kArchiveName, kTableName, FieldRule()); }
  // What the user reads when the input could not be opened: the line
  // before the host's own reason.
  static std::string ConsoleLine(const ArchiveResult& result) {
    // Run joins its lead and the host's reason with "; ". Without that separator find gives npos,
    // and substr then returns the whole message.
    const std::string& message = result.status.message();
    return message.substr(0, message.find("; "));
  }

  // Must stay declared before fs_, which is constructed on a reference to it and is destroyed
  // first.
  std::unique_ptr<FileSystem> memory_;
  FailingFileSystem fs_;
  Bytes table_ = bench::GenerateCatalogue(25);
};

TEST_F(ArchiveTest, CompressesTheTableAndExpandsItBack) {
  Put("CD.DBF", table_);
  ArchiveResult packed = PackTable();
  EXPECT_TRUE(packed.opened);
  ASSERT_TRUE(packed.ok()) << packed.status.ToString();
  Bytes archive = Get("CD.CMP");
  ASSERT_GE(archive.size(), 2u);
  // The stream's two header bytes: 1 for coded literals, then 6 for the dictionary, as 64 << 6 =
  // 4096.
  EXPECT_EQ(archive[0], 1);
  EXPECT_EQ(archive[1], 6);
  EXPECT_LT(archive.size(), table_.size() / 4);
  ASSERT_TRUE(memory_->Remove("CD.DBF").ok());
  ArchiveResult unpacked = UnpackArchive();
  ASSERT_TRUE(unpacked.ok()) << unpacked.status.ToString();
  EXPECT_EQ(Get("CD.DBF"), table_);
  EXPECT_EQ(Files(), (std::vector<std::string>{"CD.CMP", "CD.DBF"}));
  EXPECT_TRUE(packed.status.message().empty());
}

TEST_F(ArchiveTest, CompressWritesCdCmpWhateverTheInputsName) {
  Put("notes.txt", table_);
  ASSERT_TRUE(Compress(fs_, "NOTES.TXT").ok());
  EXPECT_EQ(ExplodeBytes(Get("CD.CMP")).value(), table_);
}

TEST_F(ArchiveTest, ExpandsEveryCodingAndDictionaryWhoeverWroteIt) {
  // The first element names its pair type so that the braced ones can convert to it; the sizes are
  // therefore int and need the cast below.
  for (auto [coding, dictionary] : {std::pair{LiteralCoding::kPlain, 1024},
                                    {LiteralCoding::kCoded, 2048},
                                    {LiteralCoding::kPlain, 4096}}) {
    Put("CD.CMP", Stream(table_, coding, static_cast<size_t>(dictionary)));
    ASSERT_TRUE(UnpackArchive().ok());
    EXPECT_EQ(Get("CD.DBF"), table_);
  }
}

TEST_F(ArchiveTest, AnEmptyFileMakesAStreamThatExpandsToNothing) {
  Put("EMPTY.DAT", {});
  ASSERT_TRUE(Compress(fs_, "EMPTY.DAT").ok());
  // No rule is passed: an output of no bytes could not pass as a table.
  ASSERT_TRUE(Expand(fs_, "CD.CMP", "BACK.DAT").ok());
  EXPECT_TRUE(Get("BACK.DAT").empty());
}

TEST_F(ArchiveTest, AMissingInputIsReportedAndLeavesTheOutputAlone) {
  Put("CD.CMP", {1, 2, 3});
  ArchiveResult result = Compress(fs_, "MISSING.DBF");
  EXPECT_FALSE(result.opened);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(ConsoleLine(result), "Error opening MISSING.DBF");
  EXPECT_EQ(result.status.kind(), Status::Kind::kNotFound) << result.status.ToString();
  EXPECT_EQ(Get("CD.CMP"), (Bytes{1, 2, 3}));

  result = Expand(fs_, "GONE.CMP", "OUT.DBF");
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(ConsoleLine(result), "Error opening GONE.CMP");
  EXPECT_EQ(result.status.kind(), Status::Kind::kNotFound) << result.status.ToString();
  EXPECT_EQ(Files(), (std::vector<std::string>{"CD.CMP"}));
}

// A damaged archive never replaces CD.DBF, and no partial file is left.
TEST_F(ArchiveTest, ADamagedArchiveIsAFailedExpansion) {
  Bytes good = Stream(table_);
  // The last byte holds the final bits of the end code, so losing it leaves every token of data
  // intact but the stream unfinished.
  Bytes cut(good.begin(), good.end() - 1);
  Bytes bad_header = good;
  // The dictionary code may be 4, 5 or 6 (1024, 2048 or 4096 bytes).
  bad_header[1] = 7;
  Bytes early_copy = {0x00, 0x06, 0x01, 0x00, 0x00, 0x00};  // a copy as the first token
  // A valid stream of a table whose record count disagrees with its size:
  // what a flipped bit in a copy's length can give.
  Bytes miscounted = table_;
  // Byte 4 is the low byte of the record count: 25 becomes 24 while the records of all 25 remain.
  miscounted[4] ^= 0x01;
  Bytes cut_table(table_.begin(), table_.end() - 100);
  struct Case {
    const char* name;
    Bytes archive;
  };
  // The last three are complete streams that decode without error; only the table check, which
  // runs before the commit, keeps them from replacing CD.DBF.
  const Case cases[] = {
      {"empty", {}},
      {"garbage", {'G', 'A', 'R', 'B', 'A', 'G', 'E'}},
      {"bad header byte", bad_header},
      {"cut before the end code", cut},
      {"copy before the start", early_copy},
      {"record count disagrees", Stream(miscounted)},
      {"table cut short", Stream(cut_table)},
      {"not a table", Stream(Bytes(5000, 'x'))},
  };
  Bytes previous = {'O', 'L', 'D'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("CD.CMP", c.archive);
    Put("CD.DBF", previous);
    ArchiveResult result = UnpackArchive();
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status.kind(), Status::Kind::kCorrupt) << result.status.ToString();
    EXPECT_EQ(Get("CD.DBF"), previous);
    EXPECT_EQ(Get("CD.CMP"), c.archive);
    EXPECT_EQ(Files(), (std::vector<std::string>{"CD.CMP", "CD.DBF"}));
  }
}

TEST_F(ArchiveTest, BytesAfterTheEndCodeAreIgnored) {
  Bytes archive = Stream(table_);
  archive.insert(archive.end(), {0xde, 0xad, 0xbe, 0xef});
  Put("CD.CMP", archive);
  ASSERT_TRUE(UnpackArchive().ok());
  EXPECT_EQ(Get("CD.DBF"), table_);
}

TEST_F(ArchiveTest, HostFailuresLeaveTheOldFileInPlace) {
  struct Case {
    const char* name;
    uint64_t write_budget;
    const char* unreadable;
    bool fail_rename;
    Status::Kind kind;
  };
  const Case cases[] = {
      {"disk full at once", 0, "", false, Status::Kind::kDiskFull},
      {"disk full midway", 3000, "", false, Status::Kind::kDiskFull},
      {"input unreadable", UINT64_MAX, "CD.DBF", false, Status::Kind::kIoError},
      {"rename refused", UINT64_MAX, "", true, Status::Kind::kIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("CD.DBF", table_);
    Put("CD.CMP", {'O', 'L', 'D'});
    fs_.write_budget = c.write_budget;
    fs_.unreadable = c.unreadable;
    fs_.fail_rename = c.fail_rename;
    ArchiveResult result = PackTable();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status.kind(), c.kind) << result.status.ToString();
    EXPECT_EQ(Get("CD.CMP"), (Bytes{'O', 'L', 'D'}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"CD.CMP", "CD.DBF"}));

    // The other direction reads CD.CMP, so the read fault moves to that name; the other cases keep
    // it off.
    fs_.unreadable = c.unreadable[0] != '\0' ? "CD.CMP" : "";
    Put("CD.CMP", Stream(table_));
    Put("CD.DBF", {'O', 'L', 'D'});
    // Set again because the packing run may have used part of it.
    fs_.write_budget = c.write_budget;
    result = UnpackArchive();
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(Get("CD.DBF"), (Bytes{'O', 'L', 'D'}));
    EXPECT_EQ(Files(), (std::vector<std::string>{"CD.CMP", "CD.DBF"}));
    fs_.write_budget = UINT64_MAX;
    fs_.unreadable.clear();
    fs_.fail_rename = false;
  }
}

TEST(TableCheckTest, AcceptsWellFormedTablesAndNamesWhatDisagrees) {
  Bytes table = bench::GenerateCatalogue(3);
  EXPECT_TRUE(CheckTableImage(table, table.size(), table.back()).ok());
  // The end byte after the last record is optional: the size may be header plus records, or one
  // more.
  Bytes no_end_byte(table.begin(), table.end() - 1);
  EXPECT_TRUE(CheckTableImage(no_end_byte, no_end_byte.size(), no_end_byte.back()).ok());
  Bytes empty_table = bench::GenerateCatalogue(0);
  EXPECT_TRUE(CheckTableImage(empty_table, empty_table.size(), empty_table.back()).ok());

  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // Each case changes one byte of a sound table of 3 records. The header is 32 bytes, then 112
  // field descriptors of 32, which puts the terminator at 32 + 112 * 32 = 3616 and makes the
  // header length 3617, or 0x0E21; writing 0x20 to its low byte makes it one short. The width
  // changed is the first field's, which then no longer adds up to the record length.
  const Case cases[] = {
      {"version", 0, 0x30},        {"record count", 4, 4},    {"header length", 8, 0x20},
      {"record length", 10, 0x80}, {"terminator", 3616, ' '}, {"field width", 32 + 16, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = table;
    damaged[c.offset] = c.value;
    EXPECT_EQ(CheckTableImage(damaged, damaged.size(), damaged.back()).kind(), Status::Kind::kCorrupt);
  }
  // One byte past the end byte is too long, even when the last byte is right; below, the size is
  // right but the end byte is not 0x1A.
  EXPECT_FALSE(CheckTableImage(table, table.size() + 1, 0x1A).ok());
  EXPECT_FALSE(CheckTableImage(table, table.size(), 'x').ok());
  // The first byte is a valid version, but ten bytes cannot hold the 32-byte header.
  EXPECT_FALSE(CheckTableImage(Bytes(10, 3), 10, 3).ok());

  // The fields must meet the caller's rule, the catalogue's here: a
  // damaged field name (MINSEC47 read as "MINSEC4\xAF") makes no catalogue.
  EXPECT_TRUE(CheckTableImage(table, table.size(), table.back(), CatalogueFieldRule()).ok());
  Bytes renamed = table;
  // 105 descriptors come before this one (12, then 46 pairs, then 1), so it starts at 32 + 32 *
  // 105 = 3392.
  const size_t minsec47 = 32 + 32 * (12 + 46 * 2 + 1);
  // Stops the test if the generated layout changes, before the line below would damage some other
  // field.
  ASSERT_EQ(std::string(renamed.begin() + minsec47, renamed.begin() + minsec47 + 8), "MINSEC47");
  renamed[minsec47 + 7] = 0xAF;
  // No size, count or width has changed, so the refusal has to come from the rule; its message
  // names the field that is missing, not the damaged name found in its place.
  Status refused = CheckTableImage(renamed, renamed.size(), renamed.back(), CatalogueFieldRule());
  EXPECT_EQ(refused.kind(), Status::Kind::kCorrupt);
  EXPECT_EQ(refused.message(), "expanded file is not the catalogue: it has no field MINSEC47");
}

}  // namespace
}  // namespace store::archive
