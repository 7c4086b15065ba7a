// Every place a numeric field's value becomes text (the table's bytes, the
// index key of STR(), the screen's picture, the printed sheet and report,
// the export) writes the same digits for the same value, with the table's
// rounding of halves.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "exchange/catalogue_text.h"
#include "output/record_sheet.h"
#include "store/dbf_table.h"
#include "store/key_expression.h"
#include "toolkit/picture.h"

namespace exchange {
namespace {

struct Case {
  double value;
  int width;
  int decimals;
  const char* digits;  // as stored, without the alignment blanks
  bool fits;           // in a field of `width`
};

// A picture of `width` positions with `decimals` of them after the point.
std::string PictureFor(int width, int decimals) {
  if (decimals == 0) return std::string(static_cast<size_t>(width), '9');
  return std::string(static_cast<size_t>(width - decimals - 1), '9') + "." +
         std::string(static_cast<size_t>(decimals), '9');
}

std::string Stars(const std::string& picture) {
  std::string stars = picture;
  for (char& ch : stars) {
    if (ch == '9') ch = '*';
  }
  return stars;
}

TEST(NumberTextTest, EveryWriterGivesTheTableDigits) {
  const Case cases[] = {
      {0.125, 5, 2, "0.13", true},  // a half, exact in binary: away from zero
      {-0.125, 5, 2, "-0.13", true},
      {0.375, 5, 2, "0.38", true},
      {2.5, 2, 0, "3", true},
      {-2.5, 2, 0, "-3", true},
      {0.5, 2, 0, "1", true},
      {0.145, 5, 2, "0.14", true},  // held as 0.14499999999999999
      {2.675, 5, 2, "2.68", true},  // held below 2.675, but 267.5 once scaled
      {1.005, 5, 2, "1.00", true},  // 100.49999999999999 once scaled
      {0, 5, 2, "0.00", true},
      {-0.001, 5, 2, "0.00", true},  // rounds to zero: no sign
      {74.25, 7, 2, "74.25", true},
      {3.45, 5, 2, "3.45", true},
      {1234567890, 10, 0, "1234567890", true},
      {99.995, 5, 2, "100.00", false},  // rounds up beyond the width
      {9999, 5, 2, "9999.00", false},
      {-10, 2, 0, "-10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in N " + std::to_string(c.width) + "." +
                 std::to_string(c.decimals));
    const std::string digits = c.digits;
    const std::string aligned =
        c.fits ? std::string(static_cast<size_t>(c.width) - digits.size(), ' ') + digits : std::string();

    // The table.
    auto stored = store::FormatNumber(c.value, c.width, c.decimals);
    std::string bytes(static_cast<size_t>(c.width), '#');
    const bool put = store::PutNumber(c.value, c.width, c.decimals, reinterpret_cast<uint8_t*>(bytes.data()));
    EXPECT_EQ(stored.ok(), c.fits);
    EXPECT_EQ(put, c.fits);
    if (c.fits) {
      EXPECT_EQ(*stored, aligned);
      EXPECT_EQ(bytes, aligned);
    }

    // The index key STR(F), over the value as another program may have
    // written it: the shortest digits that read back as the value.
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, c.value);
    const std::string raw(shortest, written.ptr);
    if (raw.size() <= static_cast<size_t>(c.width)) {
      std::vector<store::Field> fields = {{"F", 'N', c.width, c.decimals, 1}};
      auto key = store::KeyExpression::Parse("STR(F)", fields);
      ASSERT_TRUE(key.ok()) << key.status().message();
      std::string record = " " + raw + std::string(static_cast<size_t>(c.width) - raw.size(), ' ');
      std::string out(key->width(), '#');
      key->Extract(reinterpret_cast<const uint8_t*>(record.data()), reinterpret_cast<uint8_t*>(out.data()));
      EXPECT_EQ(out, c.fits ? aligned : std::string(static_cast<size_t>(c.width), '*')) << "key over " << raw;
    }

    // The screen's picture of the field.
    const std::string picture = PictureFor(c.width, c.decimals);
    EXPECT_EQ(toolkit::picture::FormatNumber(c.value, picture), c.fits ? aligned : Stars(picture));

    // The printed sheet and report, and the export: no width to keep.
    EXPECT_EQ(output::Digits(c.value, c.decimals), digits);
    EXPECT_EQ(NumberText(c.value, c.decimals), digits);
  }
}

}  // namespace
}  // namespace exchange
