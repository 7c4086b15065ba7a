/*
 * Checks the conversion of song times to seconds, their totals and the text shown for them. Totals
 * are compared as text, so the sum and its two-decimal form are tested together.
 */
#include "records/song_time.h"

#include <gtest/gtest.h>

#include <vector>

namespace records {
namespace {

TEST(SongTime, CountsTheDecimalDigitsAsSeconds) {
  struct Case {
    double minsec;
    int64_t seconds;
  };
  // 4.3 means 4 minutes 30 seconds, not 3 seconds: 430 hundredths give 4 * 60 + 30 = 270.
  const Case cases[] = {{3.45, 225},   {3.75, 255}, {0.0, 0},  {0.59, 59},
                        {99.99, 6039}, {1.00, 60},  {4.3, 270}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minsec);
    EXPECT_EQ(SongSeconds(c.minsec), c.seconds);
  }
}

TEST(SongTime, TotalsAsMinutesAndSecondsShownWithTwoDecimals) {
  struct Case {
    std::vector<double> times;
    std::string total;
  };
  // Fifty times 99.99 is 50 * 6039 = 301950 seconds, which is 5032 minutes and 30 seconds.
  const Case cases[] = {
      {{3.45, 4.30}, "8.15"}, {{3.26, 0.33, 3.01}, "7.00"},  // 420 seconds
      {{3.75, 1.00}, "5.15"}, {{0.45}, "0.45"},
      {{}, "0.00"},           {std::vector<double>(50, 99.99), "5032.30"},  // the largest a record can hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(TimeText(TotalTime(c.times)), c.total);
  }
}

TEST(SongTime, ExactDecimalsEvenWhereBinaryFractionsAreNot) {
  // 0.29 * 100 is 28.999999999999996 in binary: truncating it would lose a
  // second on every such song.
  EXPECT_EQ(SongSeconds(0.29), 29);
  EXPECT_EQ(SongSeconds(4.57), 297);
  // Ten times 29 seconds is 290, or 4 minutes 50.
  EXPECT_EQ(TimeText(TotalTime(std::vector<double>(10, 0.29))), "4.50");
}

}  // namespace
}  // namespace records
