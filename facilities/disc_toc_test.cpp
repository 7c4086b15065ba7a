#include "facilities/disc_toc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace facilities {
namespace {

using ::testing::HasSubstr;

// The worked examples of MusicBrainz's documentation of the disc ID: the
// six-track audio CD of the page as it stands (its LBAs plus the 150 of the
// lead-in), and the fifteen-track disc an earlier version of the page
// linked with its ID and table of contents.
TEST(DiscIdTest, TheDocumentedExamplesGiveThePublishedIds) {
  struct Case {
    const char* toc;
    const char* id;
  };
  const Case cases[] = {
      {"1 6 95462 150 15363 32314 46592 63414 80489", "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"},
      {"1+15+325882+150+18791+34817+56500+77156+106244+125879+149935+169035+186060+205979+230292+246809+"
       "265764+289629",
       "MUtMmKN402WPj3_VFsgUelxpc8U-"},
  };
  for (const Case& c : cases) {
    auto toc = ParseTocText(c.toc);
    ASSERT_TRUE(toc.ok()) << toc.status().ToString();
    auto id = DiscIdOf(*toc);
    ASSERT_TRUE(id.ok()) << id.status().ToString();
    EXPECT_EQ(*id, c.id) << c.toc;
  }
}

TEST(DiscTocTest, TrackLengthsAreExactSecondsRoundedToTheNearest) {
  auto toc = ParseTocText("1 3 45584 150 22767 22842");
  ASSERT_TRUE(toc.ok());
  EXPECT_EQ(toc->tracks(), 3);
  EXPECT_EQ(toc->TrackSectors(0), 22617);
  EXPECT_EQ(SectorsToSeconds(toc->TrackSectors(0)), 302);  // 301.56 s: 5:02
  EXPECT_EQ(toc->TrackSectors(1), 75);
  EXPECT_EQ(toc->TrackSectors(2), 22742);
  EXPECT_EQ(toc->Text(), "1 3 45584 150 22767 22842");
  // Half a second goes up; just under it goes down.
  EXPECT_EQ(SectorsToSeconds(37), 0);
  EXPECT_EQ(SectorsToSeconds(38), 1);
  EXPECT_EQ(SectorsToSeconds(75 * 60 + 37), 60);
}

TEST(DiscTocTest, TextThatIsNotATableOfContentsIsRefusedWithItsReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "needs FIRST LAST LEADOUT"},
      {"1 6", "needs FIRST LAST LEADOUT"},
      {"1 0 95462", "at least one track"},
      {"1 6 95462 150 15363", "need 6 offsets, not 2"},
      {"1 3 95462 150 32314 15363", "out of order: track 3 at 15363 does not come after track 2 at 32314"},
      {"1 2 95462 150 150", "out of order"},
      {"1 2 20000 150 32314", "lead-out at 20000 is not after the last track at 32314"},
      {"1 1 95462 100", "inside the lead-in"},
      {"0 1 95462 150", "first track is 0"},
      {"1 100 95462 150", "at most 99"},
      {"1 1 999999 150", "beyond the 100 minutes"},
      {"one two three", "\"one\" is not a whole number"},
      {"1 1 95462 150x", "\"150x\" is not a whole number"},
      {"1 1 95462 -150", "is not a whole number"},
      {"1 1 99999999999999999999 150", "is not a whole number"},
  };
  for (const Case& c : cases) {
    auto toc = ParseTocText(c.text);
    ASSERT_FALSE(toc.ok()) << c.text;
    EXPECT_EQ(toc.status().kind(), Status::Kind::kInvalidInput);
    EXPECT_THAT(toc.status().message(), HasSubstr(c.reason)) << c.text;
  }
  // A table of contents put together in code is checked too.
  DiscToc bad;
  bad.last = 2;
  bad.leadout = 1000;
  bad.offsets = {500, 400};
  EXPECT_FALSE(DiscIdOf(bad).ok());
}

TEST(DiscTocTest, ADriveWithoutADiscSaysSo) {
  auto toc = NewDiscReader()->Read("/nonexistent/cdrom");
  ASSERT_FALSE(toc.ok());
  EXPECT_THAT(toc.status().message(), HasSubstr("/nonexistent/cdrom: no audio CD could be read"));
  EXPECT_FALSE(DefaultDiscDevice().empty());
}

}  // namespace
}  // namespace facilities
