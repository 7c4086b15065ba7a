// The table of contents of an audio CD and its MusicBrainz disc ID, through
// libdiscid: read from the drive, or given as text "FIRST LAST LEADOUT
// OFFSET..." (the form the web service takes, for a disc read elsewhere).
// Positions are sectors of 1/75 s from the start of the disc, the 150 of
// the lead-in included, as the disc ID counts them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/status.h"

namespace facilities {

inline constexpr int kSectorsPerSecond = 75;

struct DiscToc {
  int first = 1;
  int last = 0;
  int leadout = 0;
  std::vector<int> offsets;  // of tracks first..last

  int tracks() const { return static_cast<int>(offsets.size()); }
  // The sectors of track `index` (0 for the first): to the next track's
  // start, the last to the lead-out.
  int TrackSectors(int index) const;
  // "1 6 95462 150 15363 ...", as the text form reads.
  std::string Text() const;
};

// The whole seconds nearest to `sectors`: 22617 sectors (301.56 s) are 302.
int64_t SectorsToSeconds(int64_t sectors);

// Checks that `toc` is one: a first track of 1 to 99, at least one track and
// no more than to 99, an offset for each, every offset in order after the
// one before and before the lead-out, and a lead-out within the 100
// minutes a disc can hold. InvalidInput says what is wrong.
Status CheckToc(const DiscToc& toc);

// Reads "FIRST LAST LEADOUT OFFSET..." (blanks or '+' between the numbers)
// and checks it.
Result<DiscToc> ParseTocText(std::string_view text);

// The MusicBrainz disc ID of a checked table of contents (28 characters).
Result<std::string> DiscIdOf(const DiscToc& toc);

// The CD drive, read with libdiscid, or a table of contents given by a test.
class DiscReader {
 public:
  virtual ~DiscReader() = default;
  // The table of contents of the disc in `device` (empty: the system's
  // default drive). IoError with the library's reason when there is none.
  virtual Result<DiscToc> Read(const std::string& device) = 0;
};
std::unique_ptr<DiscReader> NewDiscReader();

// The drive that an empty device name reads ("/dev/cdrom").
std::string DefaultDiscDevice();

}  // namespace facilities
