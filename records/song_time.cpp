#include "records/song_time.h"

#include <cmath>
#include <cstdio>

namespace records {

namespace {

// The time in hundredths: 3.45 is 345. Stored times have two decimals, so
// rounding to the nearest hundredth undoes the binary fraction exactly.
int64_t Hundredths(double minsec) { return std::llround(minsec * 100.0); }

}  // namespace

int64_t SongSeconds(double minsec) {
  int64_t h = Hundredths(minsec);
  // Division truncates toward zero, as the whole part is taken.
  return (h / 100) * 60 + h % 100;
}

double TotalTime(std::span<const double> times) {
  int64_t seconds = 0;
  for (double t : times) seconds += SongSeconds(t);
  int64_t hundredths = (seconds / 60) * 100 + seconds % 60;
  return static_cast<double>(hundredths) / 100.0;
}

std::string TimeText(double minsec) {
  int64_t h = Hundredths(minsec);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", h < 0 ? "-" : "",
                static_cast<long long>(std::llabs(h) / 100), static_cast<long long>(std::llabs(h) % 100));
  return text;
}

}  // namespace records
