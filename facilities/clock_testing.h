// Test helper: a Clock that stands still at the moment the test sets.
#pragma once

#include "facilities/clock.h"

namespace facilities::testing {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(DateTime now = DateTime{2026, 12, 22, 10, 30, 5}) : now_(now) {}
  DateTime Now() override { return now_; }
  void Set(DateTime now) { now_ = now; }

 private:
  DateTime now_;
};

}  // namespace facilities::testing
