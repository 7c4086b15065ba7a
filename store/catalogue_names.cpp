/*
 * Builds song field names from slot numbers and reads slot numbers back out of names, with 0 for a
 * name that is no slot, and bounds a stored song count.
 */
#include "store/catalogue_names.h"

#include <charconv>

namespace store {

std::string SongField(int k) { return kSongPrefix + std::to_string(k); }
std::string MinSecField(int k) { return kSongTimePrefix + std::to_string(k); }

int SongSlot(std::string_view name) {
  const std::string_view song = kSongPrefix, time = kSongTimePrefix;
  std::string_view digits;
  if (name.substr(0, song.size()) == song)
    digits = name.substr(song.size());
  else if (name.substr(0, time.size()) == time)
    digits = name.substr(time.size());
  // A leading zero is refused, so SONG07 gives 0 and not 7.
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
  int slot = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
  if (error != std::errc() || end != digits.data() + digits.size() || slot < 1 || slot > kSongSlots) return 0;
  return slot;
}

int SongCount(double no_of_trak) {
  // Put this way round, the test also catches NaN, whose conversion to int would be undefined.
  if (!(no_of_trak > 0)) return 0;
  if (no_of_trak > kSongSlots) return kSongSlots;
  return static_cast<int>(no_of_trak);
}

}  // namespace store
