// Test helper: Status in GoogleTest. Failures print the status's kind and
// message, and EXPECT_OK / ASSERT_OK show the message of a failed status.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "facilities/status.h"

namespace facilities {

inline void PrintTo(const Status& status, std::ostream* out) { *out << status.ToString(); }

}  // namespace facilities

#define EXPECT_OK(expr)                              \
  do {                                               \
    const ::facilities::Status status_ = (expr);     \
    EXPECT_TRUE(status_.ok()) << status_.ToString(); \
  } while (0)
#define ASSERT_OK(expr)                              \
  do {                                               \
    const ::facilities::Status status_ = (expr);     \
    ASSERT_TRUE(status_.ok()) << status_.ToString(); \
  } while (0)
