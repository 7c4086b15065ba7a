#include "app/catalogue_files.h"

#include <gtest/gtest.h>

#include <functional>

#include "bench/catalogue_generator.h"
#include "facilities/clock_testing.h"
#include "facilities/status_testing.h"
#include "store/catalogue_testing.h"
#include "store/failing_file_system_testing.h"
#include "store/history/generations.h"
#include "store/history/manifest.h"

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

// The shut-down tells an unchanged catalogue by comparing the new archive
// with the one the run began from as it writes it: only the same bytes, to
// the last, put that archive back; any other difference keeps it as a
// generation. The archive is over a megabyte, written in several pieces,
// and the cases differ in its last piece or at its very end.
TEST(CatalogueFilesTest, PackingPutsBackTheArchiveItBeganFromOnlyForTheSameBytes) {
  using Bytes = std::vector<uint8_t>;
  const Bytes table = bench::GenerateCatalogue(4000);
  facilities::testing::FixedClock clock;
  Bytes archive;
  {
    auto scratch = facilities::NewMemoryFileSystem();
    ASSERT_OK(scratch->WriteAllAtomically("CD.DBF", table));
    ASSERT_OK(CompressTable(*scratch, clock));
    archive = *scratch->ReadAll("CD.CMP");
    ASSERT_GT(archive.size(), size_t{1} << 20);
  }
  struct Case {
    const char* what;
    std::function<void(Bytes& table, Bytes& began)> change;
    bool unchanged;
  };
  const Case cases[] = {
      {"nothing changed", [](Bytes&, Bytes&) {}, true},
      // A byte of the last CD (records of 2431 bytes, then the end-of-file byte).
      {"a letter of the last CD", [](Bytes& t, Bytes&) { t[t.size() - 2431 + 20] ^= 0x01; }, false},
      {"the archive begun from has a byte past the new one's end", [](Bytes&, Bytes& a) { a.push_back(0); },
       false},
      {"the archive begun from lacks the new one's last byte", [](Bytes&, Bytes& a) { a.pop_back(); }, false},
      {"the archive begun from has another byte near its end, its size the same",
       [](Bytes&, Bytes& a) { a[a.size() - 100] ^= 0x10; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = facilities::NewMemoryFileSystem();
    ASSERT_OK(files->WriteAllAtomically("CD.DBF", table));
    ASSERT_OK(files->WriteAllAtomically("CD.CMP", archive));
    ASSERT_OK(store::history::SetAsideAtStartUp(*files, 1798290000, 20).status());
    const std::string opened = store::history::HistoryPath(store::history::kOpenedArchive);
    Bytes now = table;
    Bytes began = archive;
    c.change(now, began);
    ASSERT_OK(files->WriteAllAtomically("CD.DBF", now));
    ASSERT_OK(files->WriteAllAtomically(opened, began));

    auto report = PackIntoArchive(*files, clock);
    ASSERT_OK(report.status());
    EXPECT_EQ(report->unchanged, c.unchanged);
    EXPECT_FALSE(files->Exists(opened));
    EXPECT_FALSE(files->Exists(kStagedArchive));
    if (c.unchanged) {
      EXPECT_FALSE(report->generation);
      EXPECT_EQ(*files->ReadAll("CD.CMP"), began);
    } else {
      ASSERT_TRUE(report->generation);
      EXPECT_EQ(*files->ReadAll(store::history::HistoryPath(*report->generation)), began);
      EXPECT_NE(*files->ReadAll("CD.CMP"), began);
      // The checksum counted while writing is the new archive's.
      EXPECT_EQ(store::history::CheckCurrentArchive(*files)->check, store::history::FileCheck::kVerified);
    }
    ASSERT_OK(files->Remove("CD.DBF"));
    ASSERT_OK(ExpandArchive(*files));
    EXPECT_EQ(*files->ReadAll("CD.DBF"), now);
  }
}

}  // namespace
}  // namespace app
