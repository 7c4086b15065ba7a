// Restores: a whole generation (and its undo), only the removed CDs, one
// catalog number, and a damaged generation refused with nothing changed.
#include "store/history/restore_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/history/history_testing.h"

namespace store::history {
namespace {

using testing::ArchiveBytes;
using testing::Cd;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Table;

// Noon UTC on 2026-12-26, in seconds. Generations are named after the time of the install, so
// kNoon + 10 gives 2026-12-26T12-00-10.
constexpr int64_t kNoon = 1798286400;

// The titles in record order, so that a test sees both which CDs are there and where they stand.
std::vector<std::string> Titles(const CatalogueTable& table) {
  std::vector<std::string> titles;
  int f = table.FieldIndex("TITLE");
  for (uint32_t i = 0; i < table.count(); ++i) titles.push_back(std::string(table.Value(i, f)));
  return titles;
}

// Reads the result back with FromTableBytes, so that each plan applied here must also give a table
// that parses, with its header and records in agreement.
CatalogueTable Applied(const RestorePlan& plan, const CatalogueTable& generation,
                       const CatalogueTable& current) {
  auto bytes = ApplyRestorePlan(plan, generation, current);
  EXPECT_TRUE(bytes.ok()) << bytes.status().ToString();
  auto table = CatalogueTable::FromTableBytes(bytes.ok() ? bytes.value() : std::vector<uint8_t>{});
  EXPECT_TRUE(table.ok()) << "the result is a catalogue the start-up takes: " << table.status().ToString();
  return table.ok() ? std::move(table).value() : CatalogueTable{};
}

// The generation's side in these tests, as records 0, 1 and 2. Only TAGO MAGO has a label, which
// shows whether its whole record came back and not just its title.
const std::vector<Cd> kBefore = {
    {"ABBA", "GOLD", 1}, {"CAN", "TAGO MAGO", 2, "UNITED"}, {"NICO", "CHELSEA GIRL", 3}};

// Covers one deleted CD among other changes, then a catalogue emptied altogether, where the second
// plan made on the result must be empty.
TEST(RestorePlan, OnlyRemovedBringsBackWhatADeleteOrAZapTook) {
  CatalogueTable generation = Table(kBefore);
  // After a delete of TAGO MAGO, an edit of GOLD and a new CD.
  CatalogueTable current =
      Table({{"ABBA", "GOLD", 1, "POLAR"}, {"NICO", "CHELSEA GIRL", 3}, {"ZAPPA", "HOT RATS", 4}});
  auto plan = PlanRestore(generation, current, {"2026-12-26T12-00-00.CMP", RestoreScope::kOnlyRemoved, ""});
  ASSERT_TRUE(plan.ok());
  // The number is TAGO MAGO's place in the generation, not one in the current table.
  EXPECT_THAT(plan->append, ElementsAre(1u));
  EXPECT_THAT(plan->Summary(), HasSubstr("+ 2 CAN / TAGO MAGO"));
  CatalogueTable after = Applied(plan.value(), generation, current);
  // The CD comes back at the end, not at its old place, and HOT RATS stays although the generation
  // lacks it.
  EXPECT_THAT(Titles(after), ElementsAre("GOLD", "CHELSEA GIRL", "HOT RATS", "TAGO MAGO"));
  EXPECT_EQ(after.Value(0, after.FieldIndex("LABEL")), "POLAR") << "the edit stays";
  EXPECT_EQ(after.Value(3, after.FieldIndex("LABEL")), "UNITED");

  // After a zap, everything comes back; a second run finds nothing to do.
  CatalogueTable zapped = Table({});
  auto all = PlanRestore(generation, zapped, {"2026-12-26T12-00-00.CMP", RestoreScope::kOnlyRemoved, ""});
  ASSERT_TRUE(all.ok());
  CatalogueTable restored = Applied(all.value(), generation, zapped);
  // With nothing in the current table, the appends alone set the order, and it is the
  // generation's.
  EXPECT_THAT(Titles(restored), ElementsAre("GOLD", "TAGO MAGO", "CHELSEA GIRL"));
  auto again = PlanRestore(generation, restored, {"2026-12-26T12-00-00.CMP", RestoreScope::kOnlyRemoved, ""});
  EXPECT_TRUE(again->changes_nothing());
  EXPECT_THAT(again->Summary(), HasSubstr("Nothing to bring back"));
}

// Goes through the four outcomes for a number: a changed copy is replaced, a missing CD appended,
// an unchanged one left alone, and an unknown number refused.
TEST(RestorePlan, OneCatalogNumberComesBackAsAnAppendOrInPlaceOfItsChangedCopy) {
  CatalogueTable generation = Table(kBefore);
  CatalogueTable current = Table({{"ABBA", "GOLD", 1, "POLAR"}, {"NICO", "CHELSEA GIRL", 3}});
  auto gold = PlanRestore(generation, current, {"G.CMP", RestoreScope::kCatalog, "1"});
  ASSERT_TRUE(gold.ok());
  EXPECT_TRUE(gold->append.empty());
  // The current record comes first, then the generation's; GOLD is record 0 in both.
  EXPECT_THAT(gold->replace, ElementsAre(std::pair<uint32_t, uint32_t>{0, 0}));
  CatalogueTable after = Applied(gold.value(), generation, current);
  EXPECT_THAT(Titles(after), ElementsAre("GOLD", "CHELSEA GIRL"));
  // The generation's record replaces the edited one whole, so POLAR is gone, where the restore of
  // only removed CDs kept it.
  EXPECT_EQ(after.Value(0, after.FieldIndex("LABEL")), "");

  // Typed as 2.0 and stored as 2: the match is by value.
  auto tago = PlanRestore(generation, current, {"G.CMP", RestoreScope::kCatalog, "2.0"});
  ASSERT_TRUE(tago.ok());
  EXPECT_THAT(tago->append, ElementsAre(1u));
  // Number 3 is held by both sides alike, so the plan succeeds and is empty, while 9 below is in
  // no record of the generation and fails.
  EXPECT_TRUE(PlanRestore(generation, current, {"G.CMP", RestoreScope::kCatalog, "3"})->changes_nothing());
  auto none = PlanRestore(generation, current, {"G.CMP", RestoreScope::kCatalog, "9"});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.status().kind(), facilities::Status::Kind::kNotFound);
}

// Works on archives in a memory file system, with one archive of the three CDs and one of an empty
// catalogue to go back and forth between.
class WholeRestore : public ::testing::Test {
 protected:
  // Installs the bytes as CD.CMP the way a new archive comes in: written under another name, then
  // handed to InstallArchive. The CD.CMP that was there is kept as a generation named after `now`;
  // the first Put of a test has none to keep.
  void Put(const std::vector<uint8_t>& bytes, int64_t now) {
    ASSERT_TRUE(fs_->WriteAllAtomically("CD.CMP.new", bytes).ok());
    ASSERT_TRUE(InstallArchive(*fs_, "CD.CMP.new", {now, 20, std::nullopt, ""}).ok());
  }
  std::vector<uint8_t> Current() { return fs_->ReadAll("CD.CMP").value(); }
  std::unique_ptr<facilities::FileSystem> fs_ = facilities::NewMemoryFileSystem();
  std::vector<uint8_t> before_ = ArchiveBytes(kBefore);
  std::vector<uint8_t> zapped_ = ArchiveBytes({});
};

// The second Put keeps before_ as 12-00-10. Restoring that keeps the zapped archive as 12-00-20,
// and restoring this one in turn undoes the first restore.
TEST_F(WholeRestore, PutsTheGenerationBackAndCanItselfBeUndone) {
  Put(before_, kNoon);
  Put(zapped_, kNoon + 10);
  auto restored = RestoreWholeGeneration(*fs_, "2026-12-26T12-00-10", {kNoon + 20, 20, std::nullopt, ""});
  ASSERT_TRUE(restored.ok()) << restored.status().ToString();
  EXPECT_EQ(Current(), before_);
  ASSERT_TRUE(restored->generation);
  EXPECT_EQ(*restored->generation, "2026-12-26T12-00-20.CMP") << "the zapped catalogue is kept first";
  // The restored archive must have its own entry under CD.CMP, matching the file now in place.
  EXPECT_EQ(CheckCurrentArchive(*fs_)->check, FileCheck::kVerified);

  // Given with .CMP here and without it above: both forms name a generation.
  auto undone = RestoreWholeGeneration(*fs_, "2026-12-26T12-00-20.CMP", {kNoon + 30, 20, std::nullopt, ""});
  ASSERT_TRUE(undone.ok()) << undone.status().ToString();
  EXPECT_EQ(Current(), zapped_);
  // The temporary name must not stay behind after the install.
  EXPECT_FALSE(fs_->Exists("CD.CMP.restore" + std::to_string(kNoon + 30)));
}

TEST_F(WholeRestore, ADamagedOrUnknownGenerationChangesNothing) {
  Put(before_, kNoon);
  Put(zapped_, kNoon + 10);
  // Not an archive at all, under a generation's name, with no entry.
  ASSERT_TRUE(
      fs_->WriteAllAtomically("CD.HISTORY/2026-12-26T11-00-00.CMP", std::vector<uint8_t>(100, 7)).ok());
  struct Case {
    const char* name;
    facilities::Status::Kind kind;
  };
  // Each case stops at a different step: the first has no entry and passes the check, but does not
  // expand; the second does not parse as a name; the third parses, but no such file exists.
  for (const Case& c : {Case{"2026-12-26T11-00-00", facilities::Status::Kind::kCorrupt},
                        Case{"yesterday", facilities::Status::Kind::kInvalidInput},
                        Case{"2026-12-26T10-00-00", facilities::Status::Kind::kNotFound}}) {
    auto refused = RestoreWholeGeneration(*fs_, c.name, {kNoon + 20, 20, std::nullopt, ""});
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.status().kind(), c.kind) << c.name << ": " << refused.status().ToString();
    // Checked after each refusal, so that a change is pinned to the case that made it.
    EXPECT_EQ(Current(), zapped_) << c.name;
  }
  // The kept 12-00-10 and the stray file. A refused restore that had gone as far as installing
  // would have added 12-00-20.
  EXPECT_EQ(ListGenerations(*fs_)->size(), 2u);
  EXPECT_EQ(NewestGoodGeneration(*fs_, ReadManifest(*fs_)), "2026-12-26T12-00-10.CMP")
      << "the stray file is passed over";
}

}  // namespace
}  // namespace store::history
