/*
 * Checks ParseNumber against a table of field texts, from padded numbers to malformed ones that
 * must read as 0.
 */
#include "store/key_expression.h"

#include <gtest/gtest.h>

namespace store {
namespace {

TEST(ParseNumber, ReadsDecimalNumbersAndEverythingElseAsZero) {
  struct Case {
    // A view with its own length lets a case hold NULs: the one of length 4 would end after 12 as
    // a C string.
    std::string_view text;
    double expected;
  };
  const Case cases[] = {
      {"        42", 42},
      {"     -3.50", -3.5},
      {"  +7", 7},
      {"12.", 12},
      {".5", 0.5},
      {"          ", 0},
      {"", 0},
      {"12AB", 0},
      {"1 2", 0},
      {"NAN", 0},
      {"       inf", 0},
      {"0X1F", 0},
      {"1e5", 0},
      {"-", 0},
      {".", 0},
      {"1.2.3", 0},
      {"--1", 0},
      {std::string_view("12\0\0", 4), 12},
      {"+-1", 0},
      {"  8.15", 8.15},
      {"99999999.99", 99999999.99},
      {"-0.01", -0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ParseNumber(c.text), c.expected);
  }
}

}  // namespace
}  // namespace store
