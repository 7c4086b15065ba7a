// Song times: one number in minutes.seconds form, as the song slots and the
// total playing time LENGTH store it. The whole part counts minutes and the
// two decimal digits count seconds: 3.45 is 3 minutes 45 seconds, and digits
// of 60 and above still count as seconds (3.75 is 255 seconds). A total has
// seconds 0 to 59 and any number of minutes (74.25).
//
// Everything is worked out in whole hundredths, so a stored 3.45 is exactly
// 3 minutes 45 seconds, never 44.999 seconds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace records {

// The seconds a song time counts: whole part (toward zero) times 60 plus
// the two decimal digits.
int64_t SongSeconds(double minsec);

// The total playing time of `times` in minutes.seconds form (seconds 0 to
// 59): the seconds of every song added up, as minutes and seconds.
double TotalTime(std::span<const double> times);

// A time as text with exactly two decimals and no leading blanks: "8.15",
// "74.25", "0.45", "7.00".
std::string TimeText(double minsec);

}  // namespace records
