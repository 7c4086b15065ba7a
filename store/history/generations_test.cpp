// Generations, keep rules, the manifest and the check of CD.CMP.
#include "store/history/generations.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "store/history/checksum.h"
#include "store/history/history_testing.h"

namespace store::history {
namespace {

using testing::ArchiveBytes;
using testing::Cd;
using ::testing::HasSubstr;

constexpr int64_t kNoon = 1798286400;  // 2026-12-26T12-00-00 UTC

// The span points into the caller's bytes and copies nothing, so the text must outlive it; the
// string literals passed here do.
std::span<const uint8_t> Text(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Two implementations of one checksum have to agree, because a value written to the manifest by
// either may be compared with one from the other. The expected constant is the standard CRC-32C
// check value for the digits 1 to 9.
TEST(Checksum, IsCrc32cWhicheverWayItIsCounted) {
  EXPECT_EQ(Crc32c(Text("123456789")), 0xE3069283u);
  EXPECT_EQ(Crc32cPortable(Text("123456789")), 0xE3069283u);
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 random(7);
  std::vector<uint8_t> data(4099);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  // The lengths take in the empty span, both neighbours of 8, and 4099, which is 512 times 8 with
  // 3 left over.
  for (size_t length : {0, 1, 7, 8, 9, 63, 4099}) {
    std::span<const uint8_t> part(data.data(), length);
    EXPECT_EQ(Crc32c(part), Crc32cPortable(part)) << length;
    // The checksum of the first part is the starting value for the rest, which is how a file read
    // in pieces is counted. For 4099 the cut falls at 1366, not a multiple of 8; for 0 and 1 the
    // first part is empty and must change nothing.
    size_t half = length / 3;
    EXPECT_EQ(Crc32c(part.subspan(half), Crc32c(part.first(half))), Crc32c(part)) << length;
  }
}

TEST(GenerationNames, SortAsTheyWereMadeAndRefuseOtherNames) {
  EXPECT_EQ(GenerationFileName(kNoon), "2026-12-26T12-00-00.CMP");
  EXPECT_EQ(GenerationFileName(kNoon, 1), "2026-12-26T12-00-00_01.CMP");
  // Plain string order has to match the order of making. It does because '.' sorts before '_', so
  // the unnumbered name comes first, and because the sequence has two digits. The first name here
  // reads 11-59-59.
  std::vector<std::string> made = {GenerationFileName(kNoon - 1), GenerationFileName(kNoon),
                                   GenerationFileName(kNoon, 1), GenerationFileName(kNoon, 12),
                                   GenerationFileName(kNoon + 1)};
  EXPECT_TRUE(std::is_sorted(made.begin(), made.end())) << "file names sort in the order they were made";
  for (const std::string& name : made) {
    auto parsed = ParseGenerationName(name);
    ASSERT_TRUE(parsed) << name;
    // Writing the parsed parts out again must give the same name, so each generation has just one
    // spelling.
    EXPECT_EQ(GenerationFileName(parsed->seconds, parsed->sequence), name);
  }
  // Most of these are one step away from a good name. 31 February has the right shape but is no
  // date, and _00 would be a second spelling of sequence 0, which is written without a suffix.
  for (const char* bad : {"2026-12-26T12-00-00", "2026-12-26T12-00-00.cmp", "2026-02-31T12-00-00.CMP",
                          "2026-12-26T12-00-00_00.CMP", "2026-12-26T12-00-00_1.CMP",
                          "2026-12-26 12-00-00.CMP", "MANIFEST", "CD.CMP", "x2026-12-26T12-00-00.CMP"}) {
    EXPECT_FALSE(ParseGenerationName(bad)) << bad;
  }
  EXPECT_EQ(ParseGenerationArgument("2026-12-26T12-00-00")->seconds, kNoon);
  // An argument may carry the folder in front, and the suffix still yields its sequence.
  EXPECT_EQ(ParseGenerationArgument("CD.HISTORY/2026-12-26T12-00-00_01.CMP")->sequence, 1);
}

TEST(KeepSetting, TakesAWholeNumberAndOtherwiseSaysSoAndKeepsTwenty) {
  struct Case {
    const char* value;
    int count;
    bool warned;
  };
  // Unset and 0 are both accepted without a warning. A refused value falls back to 20 as a whole:
  // 5x gives 20, not the 5 it begins with, and the fourteen nines are too large for an int.
  for (const Case& c :
       {Case{nullptr, 20, false}, Case{"5", 5, false}, Case{"0", 0, false}, Case{"abc", 20, true},
        Case{"", 20, true}, Case{"-1", 20, true}, Case{"5x", 20, true}, Case{"99999999999999", 20, true}}) {
    KeepSetting setting = ParseKeep(c.value);
    EXPECT_EQ(setting.count, c.count) << (c.value ? c.value : "unset");
    EXPECT_EQ(!setting.warning.empty(), c.warned) << (c.value ? c.value : "unset");
  }
  EXPECT_THAT(ParseKeep("abc").warning, HasSubstr("DISCOTEL_KEEP=abc"));
}

// Generations every `step` seconds, the newest at `now`.
std::vector<GenerationName> Every(int64_t step, int count, int64_t now) {
  std::vector<GenerationName> out;
  // Counting down puts the oldest first, the order GenerationsToPrune requires. With step 60 and
  // count 3 at kNoon the times are 11:58, 11:59 and 12:00.
  for (int i = count - 1; i >= 0; --i) {
    int64_t at = now - i * step;
    out.push_back({at, 0, GenerationFileName(at)});
  }
  return out;
}

// The set drops the order and is used for membership and size. Sizes are comparable with the lists
// because generation names are unique.
std::set<std::string> Names(const std::vector<GenerationName>& generations) {
  std::set<std::string> names;
  for (const auto& g : generations) names.insert(g.name);
  return names;
}

TEST(KeepRules, TheNewestCountPlusTheNewestOfEachOfThirtyDays) {
  // Four a day for 40 days.
  std::vector<GenerationName> all = Every(6 * 3600, 160, kNoon);
  // GenerationsToPrune returns what goes, so the kept names are worked out below as the remainder.
  std::set<std::string> dropped = Names(GenerationsToPrune(all, kNoon, 20));
  std::set<std::string> kept;
  for (const auto& g : all) {
    if (!dropped.count(g.name)) kept.insert(g.name);
  }
  // The 20 newest reach back to 21 December (18:00, that day's newest);
  // 27 November to 20 December add one each.
  EXPECT_EQ(kept.size(), 44u);
  for (size_t i = all.size() - 20; i < all.size(); ++i) EXPECT_TRUE(kept.count(all[i].name)) << all[i].name;
  // Today counts as the first of the thirty days: 26 days of December and 27 to 30 November make
  // 30, so 27 November is the last day with a keeper.
  EXPECT_TRUE(kept.count("2026-11-27T18-00-00.CMP")) << "the newest of the 30th day back";
  EXPECT_FALSE(kept.count("2026-11-27T12-00-00.CMP")) << "not the newest of its day";
  EXPECT_FALSE(kept.count("2026-11-26T18-00-00.CMP")) << "31 days back";

  // 0 keeps only the day rule; the newest stays whatever the setting.
  EXPECT_EQ(all.size() - GenerationsToPrune(all, kNoon, 0).size(), 30u);
  // All five are 90 days old, outside the day rule, and a keep of 0 adds none by count. Only the
  // rule for the newest of all is left, so four of the five go.
  std::vector<GenerationName> old = Every(3600, 5, kNoon - 90 * 86400);
  std::set<std::string> old_dropped = Names(GenerationsToPrune(old, kNoon, 0));
  EXPECT_EQ(old_dropped.size(), 4u);
  EXPECT_FALSE(old_dropped.count(old.back().name)) << "the newest generation is never removed";
  EXPECT_TRUE(GenerationsToPrune(Every(60, 20, kNoon), kNoon, 20).empty());
}

// Writes and installs go through fs_, which can be told to fail, while the results are read from
// base_ beneath it, so a fault that is switched on cannot disturb the checks.
class Install : public ::testing::Test {
 protected:
  // Writes `bytes` as the new archive's temporary file and installs it.
  InstallReport Put(const std::vector<uint8_t>& bytes, int64_t now, int keep = 20) {
    EXPECT_TRUE(fs_.WriteAllAtomically("CD.CMP.new", bytes).ok());
    // No WrittenArchive is given, so the install has to read the new file back for its checksum
    // and for the comparison with the old one.
    auto report = InstallArchive(fs_, "CD.CMP.new", {now, keep, std::nullopt, ""});
    EXPECT_TRUE(report.ok()) << report.status().ToString();
    // The temporary name must be gone after every successful install, also when the bytes were
    // unchanged and nothing was replaced.
    EXPECT_FALSE(base_->Exists("CD.CMP.new"));
    // An ASSERT cannot be used in a function that returns a value, so a failed install is recorded
    // above and an empty report handed back.
    return report.ok() ? report.value() : InstallReport{};
  }
  std::vector<uint8_t> Read(const std::string& name) {
    auto bytes = base_->ReadAll(name);
    EXPECT_TRUE(bytes.ok()) << name;
    return bytes.ok() ? bytes.value() : std::vector<uint8_t>{};
  }
  // The names keep the order of ListGenerations, oldest first, so back() is the newest.
  std::vector<std::string> Generations() {
    auto list = ListGenerations(*base_);
    EXPECT_TRUE(list.ok());
    std::vector<std::string> names;
    for (const auto& g : list.value()) names.push_back(g.name);
    return names;
  }

  std::unique_ptr<facilities::FileSystem> base_ = facilities::NewMemoryFileSystem();
  // Built from *base_, so it has to be declared after base_; members are constructed in this order
  // and destroyed in reverse.
  testing::HistoryFaults fs_{*base_};
  std::vector<uint8_t> one_ = ArchiveBytes({{"ABBA", "GOLD", 1}});
  std::vector<uint8_t> two_ = ArchiveBytes({{"ABBA", "GOLD", 1}, {"CAN", "TAGO MAGO", 2}});
  std::vector<uint8_t> three_ = ArchiveBytes({{"CAN", "TAGO MAGO", 2}});
};

TEST_F(Install, KeepsTheReplacedArchiveByALinkAndNoneForTheSameBytes) {
  InstallReport first = Put(one_, kNoon);
  EXPECT_FALSE(first.generation) << "there was nothing to keep";
  EXPECT_EQ(Read("CD.CMP"), one_);
  // The identity is taken before the second install, because afterwards the name CD.CMP belongs to
  // another file.
  auto was = base_->Identify("CD.CMP");

  InstallReport second = Put(two_, kNoon + 60);
  ASSERT_TRUE(second.generation);
  // The name is the moment of replacement, kNoon + 60, not the moment the kept archive was
  // installed.
  EXPECT_EQ(*second.generation, "2026-12-26T12-01-00.CMP");
  EXPECT_EQ(Read("CD.CMP"), two_);
  EXPECT_EQ(Read(HistoryPath(*second.generation)), one_);
  EXPECT_EQ(base_->Identify(HistoryPath(*second.generation))->inode, was->inode) << "a link, not a copy";

  // The table is encoded afresh instead of passing two_ again, so the test also relies on the
  // encoder giving equal bytes for equal tables.
  InstallReport same = Put(ArchiveBytes({{"ABBA", "GOLD", 1}, {"CAN", "TAGO MAGO", 2}}), kNoon + 120);
  EXPECT_TRUE(same.unchanged) << "the encoder gives an unchanged table the same bytes";
  EXPECT_FALSE(same.generation);

  Put(three_, kNoon + 60);  // the same second as the last generation
  EXPECT_EQ(Generations(),
            (std::vector<std::string>{"2026-12-26T12-01-00.CMP", "2026-12-26T12-01-00_01.CMP"}));
  EXPECT_EQ(Read(HistoryPath("2026-12-26T12-01-00_01.CMP")), two_);

  Manifest manifest = ReadManifest(*base_);
  // CD.CMP and the two generations; the install of the same bytes added no entry.
  EXPECT_EQ(manifest.entries.size(), 3u);
  EXPECT_EQ(manifest.entries.at("CD.CMP").crc, Crc32c(three_));
  EXPECT_EQ(manifest.entries.at("2026-12-26T12-01-00.CMP").crc, Crc32c(one_));
  EXPECT_EQ(CheckCurrentArchive(*base_)->check, FileCheck::kVerified);
}

TEST_F(Install, RenamesWhereThereAreNoLinksAndPrunesAfterThePut) {
  fs_.no_links = true;
  Put(one_, kNoon - 100 * 86400);
  // The contents alternate so that no install is taken as unchanged. Each one makes a generation
  // of its predecessor, holding in turn one_, two_, three_ and two_.
  for (int i = 1; i <= 4; ++i) Put(i % 2 ? two_ : three_, kNoon - 100 * 86400 + i);
  EXPECT_EQ(Generations().size(), 4u);
  InstallReport last = Put(one_, kNoon, 2);
  // The install first adds a generation of three_, making five, and then keeps two: that one and
  // the newest of the old four. Pruning before the put would have removed two and left three.
  EXPECT_EQ(last.pruned.size(), 3u) << "the two newest stay, the old days are past 30";
  EXPECT_EQ(Generations().size(), 2u);
  EXPECT_EQ(Read("CD.CMP"), one_);
  EXPECT_EQ(Read(HistoryPath(Generations().back())), three_);
  EXPECT_EQ(ReadManifest(*base_).entries.size(), 3u) << "entries of pruned generations go";
}

TEST_F(Install, TheArchiveARunBeganFromIsKeptOrPutBackAndAKeepOfZeroKeepsNone) {
  const std::string opened = HistoryPath(kOpenedArchive);
  // Like Put, but the archive being replaced is the one set aside in the history, since start-up
  // has already moved CD.CMP away.
  auto install = [&](const std::vector<uint8_t>& bytes, int64_t now, int keep) {
    EXPECT_TRUE(fs_.WriteAllAtomically("CD.CMP.new", bytes).ok());
    auto report = InstallArchive(fs_, "CD.CMP.new", {now, keep, std::nullopt, opened});
    EXPECT_TRUE(report.ok()) << report.status().ToString();
    return report.ok() ? report.value() : InstallReport{};
  };
  Put(one_, kNoon);
  ASSERT_TRUE(SetAsideAtStartUp(fs_, kNoon + 10, 20).ok());
  EXPECT_FALSE(base_->Exists("CD.CMP"));
  EXPECT_EQ(Read(opened), one_);
  // A run that changed nothing: the same file back, still verified.
  EXPECT_TRUE(install(one_, kNoon + 20, 20).unchanged);
  EXPECT_FALSE(base_->Exists(opened));
  EXPECT_EQ(CheckCurrentArchive(*base_)->check, FileCheck::kVerified);
  EXPECT_TRUE(Generations().empty());

  ASSERT_TRUE(SetAsideAtStartUp(fs_, kNoon + 30, 20).ok());
  InstallReport changed = install(two_, kNoon + 40, 20);
  ASSERT_TRUE(changed.generation);
  EXPECT_EQ(Read(HistoryPath(*changed.generation)), one_);
  EXPECT_EQ(Read("CD.CMP"), two_);
  EXPECT_FALSE(base_->Exists(opened));
  EXPECT_EQ(CheckCurrentArchive(*base_)->check, FileCheck::kVerified);

  // Keep 0: CD.CMP erased at start-up as without the history, no
  // generation made, and none of the earlier ones removed.
  ASSERT_TRUE(SetAsideAtStartUp(fs_, kNoon + 50, 0).ok());
  EXPECT_FALSE(base_->Exists("CD.CMP"));
  EXPECT_FALSE(base_->Exists(opened));
  // With keep 0 the start-up erased the old archive, so the file named by `opened` does not exist
  // here, and the install must still succeed.
  InstallReport none = install(three_, kNoon + 60 + 40 * 86400, 0);
  EXPECT_FALSE(none.generation);
  EXPECT_TRUE(none.pruned.empty());
  EXPECT_EQ(Generations().size(), 1u);
  EXPECT_EQ(Read("CD.CMP"), three_);
  EXPECT_EQ(CheckCurrentArchive(*base_)->check, FileCheck::kVerified);

  // A full disk when the set-aside archive is to be kept: the new
  // catalogue is still put in place, and the note says why none was kept.
  ASSERT_TRUE(SetAsideAtStartUp(fs_, kNoon + 70, 20).ok());
  // The fault is set only after the set-aside has succeeded, so it meets the install while
  // OPENED.CMP is already in the history.
  fs_.history_full = true;
  InstallReport full = install(one_, kNoon + 80, 20);
  EXPECT_FALSE(full.generation);
  ASSERT_FALSE(full.notes.empty());
  EXPECT_THAT(full.notes.front(), HasSubstr("No space left"));
  EXPECT_EQ(Read("CD.CMP"), one_);
  EXPECT_EQ(Generations().size(), 1u);
}

TEST_F(Install, ACatalogueLeftInTheHistoryBetweenTheTwoRenamesComesBack) {
  fs_.no_links = true;
  Put(one_, kNoon);
  Put(two_, kNoon + 10);
  ASSERT_EQ(Generations().size(), 1u);
  // Killed after the install's first rename (CD.CMP into the history),
  // before the second: the manifest still names the moved file as CD.CMP.
  ASSERT_TRUE(base_->Rename("CD.CMP", HistoryPath(GenerationFileName(kNoon + 20))).ok());
  // Only the presence of CD.DBF counts for RecoverArchive; its contents here are arbitrary.
  ASSERT_TRUE(base_->WriteAllAtomically("CD.DBF", one_).ok());
  EXPECT_EQ(RecoverArchive(*base_), "") << "with CD.DBF there the catalogue is not missing";
  ASSERT_TRUE(base_->Remove("CD.DBF").ok());
  EXPECT_THAT(RecoverArchive(*base_), HasSubstr("brought back"));
  EXPECT_EQ(Read("CD.CMP"), two_);
  EXPECT_EQ(Generations().size(), 1u);
  EXPECT_EQ(CheckCurrentArchive(*base_)->check, FileCheck::kVerified);
  // A second call finds CD.CMP in place and does nothing, so recovery can be repeated.
  EXPECT_EQ(RecoverArchive(*base_), "");
}

TEST(InstallFaults, AHistoryThatCannotBeUsedNeverStopsTheSave) {
  std::vector<uint8_t> one = ArchiveBytes({{"ABBA", "GOLD", 1}});
  std::vector<uint8_t> two = ArchiveBytes({{"CAN", "TAGO MAGO", 2}});
  struct Case {
    const char* what;
    std::function<void(facilities::FileSystem&, testing::HistoryFaults&)> arrange;
    const char* note;
  };
  for (const Case& c : {
           Case{"a file",
                [&](auto&base, auto&) { ASSERT_TRUE(base.WriteAllAtomically("CD.HISTORY", one).ok()); },
                "is a file"},
           Case{"no folder", [](auto&, auto&faults) { faults.no_folders = true; }, "cannot be made"},
           Case{"a full disk",
                [](auto&base, auto&faults) {
                  // The folder is made first, so that the failure comes from keeping the file and
                  // not from making the folder.
                  ASSERT_TRUE(base.MakeFolder("CD.HISTORY").ok());
                  faults.history_full = true;
                },
                "No space left"},
       }) {
    // Each case starts on a fresh file system. CD.CMP is written directly, so there is no manifest
    // entry for the archive being replaced.
    auto base = facilities::NewMemoryFileSystem();
    testing::HistoryFaults faults(*base);
    ASSERT_TRUE(base->WriteAllAtomically("CD.CMP", one).ok());
    c.arrange(*base, faults);
    ASSERT_TRUE(base->WriteAllAtomically("CD.CMP.new", two).ok());
    auto report = InstallArchive(faults, "CD.CMP.new", {kNoon, 20, std::nullopt, ""});
    ASSERT_TRUE(report.ok()) << c.what << ": " << report.status().ToString();
    EXPECT_EQ(base->ReadAll("CD.CMP").value(), two) << c.what;
    EXPECT_FALSE(report->generation) << c.what;
    ASSERT_FALSE(report->notes.empty()) << c.what;
    EXPECT_THAT(report->notes.front(), HasSubstr(c.note)) << c.what;
  }
}

TEST(Manifest, ADamagedManifestIsSetAsideNotBelieved) {
  Manifest manifest;
  // The time is kNoon in nanoseconds plus a fraction. It needs all 64 bits of an integer; a double
  // would round it and the round trip below would fail.
  manifest.entries["CD.CMP"] = {{false, 10, 1798286400123456789, 77}, 0xdeadbeef, std::nullopt};
  // A generation's cached summary comes back whole.
  manifest.entries["2026-12-26T07-05-21.CMP"] = {
      {false, 9, 5, 78}, 0x1234, GenerationSummary{3, 1, 2, 4, 0xdeadbeef}};
  std::string text = manifest.Text();
  EXPECT_EQ(Manifest::Parse(text).entries, manifest.entries);
  for (size_t at : {size_t{0}, text.find("10"), text.find("77"), text.size() - 3}) {
    std::string flipped = text;
    // Flipping the lowest bit turns 77 into 67, still a well-formed number, so the damage can't be
    // noticed from the syntax alone.
    flipped[at] ^= 1;
    std::string why;
    // One wrong bit discards both entries, not just the one it falls in.
    EXPECT_TRUE(Manifest::Parse(flipped, &why).entries.empty()) << at;
    EXPECT_FALSE(why.empty()) << at;
  }
}

// On a real disk: a bit flipped in place with the time put back is the one
// case called damaged; a file copied over is someone else's.
class RealFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array, and dir_ is
    // taken from it only after the call.
    char pattern[] = "/tmp/discotel-history-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs_ = facilities::NewPosixFileSystem(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Put(const std::vector<uint8_t>& bytes, int64_t now) {
    ASSERT_TRUE(fs_->WriteAllAtomically("CD.CMP.new", bytes).ok());
    ASSERT_TRUE(InstallArchive(*fs_, "CD.CMP.new", {now, 20, std::nullopt, ""}).ok());
  }
  // Changes one bit while size, inode and modification time stay as the manifest recorded them, so
  // that only the checksum can tell.
  void FlipInPlace(const std::string& name, size_t at) {
    std::string path = dir_ + "/" + name;
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
      // Opening for both reading and writing keeps the contents and the inode. The block closes
      // the stream before the times are put back; a write flushed later would set a new
      // modification time.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(static_cast<std::streamoff>(at));
      char byte = 0;
      file.get(byte);
      // Reading moved the position on by one, and a file stream needs a seek between a read and a
      // write.
      file.seekp(static_cast<std::streamoff>(at));
      file.put(static_cast<char>(byte ^ 0x10));
    }
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  std::string dir_;
  std::unique_ptr<facilities::FileSystem> fs_;
};

TEST_F(RealFolder, AFlippedBitIsDamageThatNamesTheGoodGenerationACopyIsNot) {
  std::vector<uint8_t> one = ArchiveBytes({{"ABBA", "GOLD", 1}});
  std::vector<uint8_t> two = ArchiveBytes({{"ABBA", "GOLD", 1}, {"CAN", "TAGO MAGO", 2}});
  Put(one, kNoon);
  Put(two, kNoon + 5);
  // This leaves generations 12-00-05 holding `one` and 12-00-10 holding `two`, with CD.CMP a
  // separate file that also holds `one`. Damaging CD.CMP therefore does not touch the generation
  // with the same bytes.
  Put(one, kNoon + 10);
  EXPECT_EQ(CheckCurrentArchive(*fs_)->check, FileCheck::kVerified);

  // The newest generation is damaged too: the one before it is named.
  FlipInPlace("CD.HISTORY/2026-12-26T12-00-10.CMP", 40);
  FlipInPlace("CD.CMP", one.size() / 2);
  auto check = CheckCurrentArchive(*fs_);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.status().kind(), facilities::Status::Kind::kCorrupt);
  EXPECT_THAT(check.status().message(), HasSubstr("discotel restore 2026-12-26T12-00-05"));

  // The copy is renamed over CD.CMP, which gives it a new inode. Its bytes are the ones the
  // manifest's checksum was taken from, yet the result is unverified and not an error, because the
  // file is no longer the one recorded.
  std::filesystem::copy_file(dir_ + "/CD.HISTORY/2026-12-26T12-00-05.CMP", dir_ + "/copy");
  std::filesystem::rename(dir_ + "/copy", dir_ + "/CD.CMP");
  auto copied = CheckCurrentArchive(*fs_);
  ASSERT_TRUE(copied.ok()) << copied.status().ToString();
  EXPECT_EQ(copied->check, FileCheck::kUnverified);
}

}  // namespace
}  // namespace store::history
