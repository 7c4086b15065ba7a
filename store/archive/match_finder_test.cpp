#include "store/archive/match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/catalogue_generator.h"
#include "store/archive/implode_format.h"

namespace store::archive {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kWindow = 4096;

// The longest copy for `pos` by trying every distance the finder may use.
int32_t LongestByHand(const Bytes& data, int32_t pos, int32_t end) {
  int32_t limit = std::min(kEncoderMaxCopyLength, end - pos);
  int32_t longest = 0;
  for (int32_t distance = 2; distance <= std::min(pos, kWindow); ++distance) {
    const uint8_t* here = &data[pos];
    const uint8_t* there = here - distance;
    if (longest >= 2 && (longest >= limit || here[longest] != there[longest])) continue;  // no longer
    int32_t n = 0;
    while (n < limit && here[n] == there[n]) ++n;
    if (n >= 3 || (n == 2 && distance <= static_cast<int32_t>(kShortCopyReach)))
      longest = std::max(longest, n);
  }
  return longest;
}

// A searching finder (no take-at-once cut) on a table of a few records with
// their blank runs, and on short runs next to each other: at every position
// its longest copy is the longest there is, and everything it lists is a
// real copy, nearest first, each longer than the one before.
TEST(MatchFinderTest, FindsTheLongestCopyAtEveryPosition) {
  Bytes table = bench::GenerateCatalogue(4);
  std::string runs;
  for (int width : {4, 9, 5, 12, 6, 30, 7, 5, 13})
    runs += "AB" + std::string(static_cast<size_t>(width), ' ') + "XYZ" +
            std::string(static_cast<size_t>(width), '0');
  Bytes text(runs.begin(), runs.end());
  for (const Bytes* input : {&table, &text}) {
    Bytes data = *input;
    const int32_t end = static_cast<int32_t>(data.size());
    data.resize(data.size() + 8, 0);  // the finder reads a little past the end
    MatchFinder finder(kWindow, 1 << 16, kEncoderMaxCopyLength, kEncoderMaxCopyLength);
    Match matches[MatchFinder::kMaxMatches];
    for (int32_t pos = 0; pos < end; ++pos) {
      size_t found = finder.FindAndInsert(data.data(), pos, end, matches);
      int32_t longest = found == 0 ? 0 : matches[found - 1].length;
      ASSERT_EQ(longest, LongestByHand(data, pos, end)) << "at " << pos << " of " << end;
      for (size_t k = 0; k < found; ++k) {
        const Match& m = matches[k];
        ASSERT_TRUE(m.distance >= 2 && m.distance <= std::min(pos, kWindow)) << "at " << pos;
        ASSERT_TRUE(
            std::equal(data.begin() + pos, data.begin() + pos + m.length, data.begin() + pos - m.distance))
            << "at " << pos << ": " << m.length << " back " << m.distance;
        if (k > 0) {
          ASSERT_GT(m.length, matches[k - 1].length) << "at " << pos;
          ASSERT_GT(m.distance, matches[k - 1].distance) << "at " << pos;
        }
      }
    }
  }
}

// What a finder lists for new data after Reset is what a new finder lists:
// nothing of the data before is found again, whether the finder's tables
// were refilled or the new data's positions merely begin out of the old
// ones' reach. Resets of a quarter of a gigabyte each push the positions
// up to where the tables must be refilled.
TEST(MatchFinderTest, AfterAResetOnlyTheNewDataIsFound) {
  auto padded = [](Bytes data) {
    data.resize(data.size() + 8, 0);  // the finder reads a little past the end
    return data;
  };
  const Bytes old_data = padded(bench::GenerateCatalogue(3));
  const Bytes new_data = padded(bench::GenerateCatalogue(4));
  const int32_t old_end = static_cast<int32_t>(old_data.size()) - 8;
  const int32_t new_end = static_cast<int32_t>(new_data.size()) - 8;
  auto lists = [&](MatchFinder& finder) {
    std::vector<std::vector<std::pair<int32_t, int32_t>>> all;
    Match matches[MatchFinder::kMaxMatches];
    for (int32_t pos = 0; pos < new_end; ++pos) {
      size_t found = finder.FindAndInsert(new_data.data(), pos, new_end, matches);
      auto& here = all.emplace_back();
      for (size_t k = 0; k < found; ++k) here.emplace_back(matches[k].length, matches[k].distance);
    }
    return all;
  };
  MatchFinder fresh(kWindow, 8, 64, kEncoderMaxCopyLength);
  fresh.Reset(new_end);
  const auto expected = lists(fresh);
  for (int big_resets = 0; big_resets <= 6; ++big_resets) {
    MatchFinder finder(kWindow, 8, 64, kEncoderMaxCopyLength);
    finder.Reset(old_end);
    Match matches[MatchFinder::kMaxMatches];
    for (int32_t pos = 0; pos < old_end; ++pos) finder.FindAndInsert(old_data.data(), pos, old_end, matches);
    for (int k = 0; k < big_resets; ++k) finder.Reset(1 << 28);
    finder.Reset(new_end);
    EXPECT_EQ(lists(finder), expected) << big_resets << " resets of 256 MB between";
  }
}

}  // namespace
}  // namespace store::archive
