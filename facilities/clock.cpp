/*
 * Reads the system time afresh at each call and keeps no state between calls.
 */
#include "facilities/clock.h"

#include <ctime>

namespace facilities {

namespace {

class SystemClock final : public Clock {
 public:
  DateTime Now() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
};

}  // namespace

std::unique_ptr<Clock> NewSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace facilities
