#include "app/catalogue_files.h"

#include <gtest/gtest.h>

#include "facilities/clock_testing.h"
#include "facilities/status_testing.h"
#include "store/catalogue_testing.h"
#include "store/failing_file_system_testing.h"

namespace app {
namespace {

using facilities::Status;

// The moves over a folder keep what went wrong: a full disk is not turned
// into a damaged archive, nor a missing one into a host error, since the
// start-up's advice and the subcommands' callers go by the kind.
TEST(CatalogueFilesTest, ExpandingAndPackingKeepTheFailuresKind) {
  auto memory = facilities::NewMemoryFileSystem();
  store::testing::FailingFileSystem files(*memory);
  facilities::testing::FixedClock clock;
  store::testing::TestCatalogue catalogue(*memory);
  catalogue.Create();
  catalogue.AddCd("ABBA", "GOLD", {{"WATERLOO", 2.45}}, 7);

  Status missing = ExpandArchive(files);
  EXPECT_EQ(missing.kind(), Status::Kind::kNotFound) << missing.ToString();
  EXPECT_EQ(missing.message().rfind("Error opening CD.CMP; ", 0), 0u) << missing.message();

  files.FailAt(1);
  Status full = CompressTable(files, clock);
  EXPECT_EQ(full.kind(), Status::Kind::kDiskFull) << full.ToString();
  EXPECT_FALSE(memory->Exists("CD.CMP"));

  files.FailAt(0);
  ASSERT_OK(CompressTable(files, clock));
  auto table = memory->ReadAll("CD.DBF");
  ASSERT_OK(table.status());
  ASSERT_OK(memory->Remove("CD.DBF"));
  files.FailAt(2);
  full = ExpandArchive(files);
  EXPECT_EQ(full.kind(), Status::Kind::kDiskFull) << full.ToString();
  EXPECT_FALSE(memory->Exists("CD.DBF"));

  files.FailAt(0);
  ASSERT_OK(ExpandArchive(files));
  EXPECT_EQ(*memory->ReadAll("CD.DBF"), *table);

  auto archive = *memory->ReadAll("CD.CMP");
  archive.resize(archive.size() / 2);
  ASSERT_OK(memory->WriteAllAtomically("CD.CMP", archive));
  Status damaged = ExpandArchive(files);
  EXPECT_EQ(damaged.kind(), Status::Kind::kCorrupt) << damaged.ToString();
  EXPECT_EQ(*memory->ReadAll("CD.DBF"), *table);
}

}  // namespace
}  // namespace app
