/*
 * Runs the reindexing on a three-record catalogue, then reads the index files back from the folder
 * to check them.
 */
#include "utils/reindex.h"

#include <gtest/gtest.h>

#include "store/catalogue_structure.h"
#include "store/index_file.h"
#include "ui/action_context_testing.h"

namespace utils {
namespace {

TEST(Reindex, BuildsTheEightFilesUnderBoxThree) {
  ui::testing::TestActions t;
  t.catalogue.Create();
  for (const char* artist : {"ABCD", "ABC", "ABC"}) {
    // For "ABC" artist[3] is the terminating zero, so the read stays in range.
    t.catalogue.AddCd(artist, artist[3] == 'D' ? "A" : "Z");
  }
  ReindexCatalogue(t.ctx);
  EXPECT_FALSE(t.table.is_open());
  EXPECT_EQ(t.console.screen().RowText(12, 25, 45), " Building Index Files");
  EXPECT_EQ(t.console.colours().enhanced, 0x0E);  // GR+/N
  for (const store::IndexSpec& index_spec : store::CatalogueIndexes()) {
    SCOPED_TRACE(index_spec.name);
    auto index = store::ReadIndexFile(t.files(), index_spec.name + ".NTX", 3);
    ASSERT_TRUE(index.ok()) << index.status().ToString();
    EXPECT_EQ(index->expression, index_spec.expression);
    EXPECT_EQ(index->order.size(), 3u);
  }
  // "ABC" sorts before its extension "ABCD", and the equal records 2 and 3 keep their record
  // order.
  EXPECT_EQ(store::ReadIndexFile(t.files(), "CD_ART.NTX", 3)->order, (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_TRUE(t.reporter.reports().empty());
}

}  // namespace
}  // namespace utils
