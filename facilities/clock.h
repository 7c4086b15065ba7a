// Clock: today's date and the time of day, as the host tells them. Anything
// that stamps a date (table headers, report headings) asks a Clock, so that
// tests can fix the moment and printouts come out the same on every run.
#pragma once

#include <memory>

namespace facilities {

// A moment in local time.
struct DateTime {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
};

// The host's clock, in the local time zone.
std::unique_ptr<Clock> NewSystemClock();

}  // namespace facilities
