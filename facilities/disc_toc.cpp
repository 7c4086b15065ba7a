/*
 * Reads an audio CD's table of contents from a drive or from text, checks it, and computes its
 * disc ID with libdiscid, which is opened at run time. Both ways in, the drive reader and
 * ParseTocText, end in CheckToc, and DiscIdOf runs it again because a DiscToc can also be filled
 * in by hand. The calls into the library share one table of function pointers, set up on first
 * use; parsing, checking and the length arithmetic work without it.
 */
#include "facilities/disc_toc.h"

#include <discid/discid.h>

#include <array>
#include <charconv>

#include "facilities/shared_library.h"

namespace facilities {
namespace {

// A disc holds at most 100 minutes; a lead-out beyond is not a CD's.
constexpr int kMostSectors = 100 * 60 * kSectorsPerSecond;
// Two seconds at 75 sectors each; the first track cannot start before this.
constexpr int kLeadIn = 150;

// The functions of libdiscid that the lookups call.
struct LibDiscId {
  // decltype does not evaluate its operand, so each pointer takes its exact signature from
  // discid.h without the program referring to the library's symbol.
  decltype(&discid_new) make;
  decltype(&discid_free) free;
  decltype(&discid_read_sparse) read_sparse;
  decltype(&discid_put) put;
  decltype(&discid_get_error_msg) error_msg;
  decltype(&discid_get_id) id;
  decltype(&discid_get_first_track_num) first_track;
  decltype(&discid_get_last_track_num) last_track;
  decltype(&discid_get_sectors) sectors;
  decltype(&discid_get_track_offset) track_offset;
  decltype(&discid_get_default_device) default_device;
};

// libdiscid, opened by the first call that needs it.
const Result<LibDiscId>& OpenDiscId() {
  // A static local is initialised once, even when several threads call, and the outcome is kept
  // either way: a library that fails to open stays an error until the process ends.
  static const Result<LibDiscId> discid = []() -> Result<LibDiscId> {
    LibDiscId f{};
    DISCOTEL_RETURN_IF_ERROR(OpenSharedLibrary(
        {DISCOTEL_DISCID_SONAME, DISCOTEL_DISCID_PACKAGE, "the lookups by disc ID"},
        {LibraryEntry("discid_new", f.make), LibraryEntry("discid_free", f.free),
         LibraryEntry("discid_read_sparse", f.read_sparse), LibraryEntry("discid_put", f.put),
         LibraryEntry("discid_get_error_msg", f.error_msg), LibraryEntry("discid_get_id", f.id),
         LibraryEntry("discid_get_first_track_num", f.first_track),
         LibraryEntry("discid_get_last_track_num", f.last_track),
         LibraryEntry("discid_get_sectors", f.sectors),
         LibraryEntry("discid_get_track_offset", f.track_offset),
         LibraryEntry("discid_get_default_device", f.default_device)}));
    return f;
  }();
  return discid;
}

using DiscIdHandle = std::unique_ptr<DiscId, decltype(&discid_free)>;

class LibDiscReader final : public DiscReader {
 public:
  Result<DiscToc> Read(const std::string& device) override {
    const Result<LibDiscId>& library = OpenDiscId();
    if (!library.ok()) return library.status();
    const LibDiscId& f = library.value();
    // The handle is released through the loaded function on every return below. unique_ptr does
    // not call its deleter for a null pointer, so a failed start needs no cleanup.
    DiscIdHandle disc(f.make(), f.free);
    if (!disc) return Status::IoError("the disc library could not start");
    std::string drive = device.empty() ? DefaultDiscDevice() : device;
    // Only the table of contents: no MCN or ISRC, which take a while.
    if (f.read_sparse(disc.get(), drive.c_str(), 0) == 0) {
      // The message is asked of the handle, so it is copied into the Status while the handle is
      // still alive.
      return Status::IoError(drive + ": no audio CD could be read: " + f.error_msg(disc.get()));
    }
    DiscToc toc;
    toc.first = f.first_track(disc.get());
    toc.last = f.last_track(disc.get());
    toc.leadout = f.sectors(disc.get());
    // Should the library report a last track below the first, nothing is added here and CheckToc
    // refuses the result.
    for (int t = toc.first; t <= toc.last; ++t) toc.offsets.push_back(f.track_offset(disc.get(), t));
    DISCOTEL_RETURN_IF_ERROR(CheckToc(toc));
    return toc;
  }
};

}  // namespace

int DiscToc::TrackSectors(int index) const {
  // The index is not checked: it must lie from 0 to tracks() - 1. With offsets 150, 22767, 22842
  // and lead-out 45584, index 0 gives 22767 - 150 = 22617, and index 2, with no track after it,
  // 45584 - 22842 = 22742.
  size_t i = static_cast<size_t>(index);
  int end = i + 1 < offsets.size() ? offsets[i + 1] : leadout;
  return end - offsets[i];
}

std::string DiscToc::Text() const {
  std::string text = std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(leadout);
  for (int offset : offsets) text += " " + std::to_string(offset);
  return text;
}

int64_t SectorsToSeconds(int64_t sectors) {
  // Half of 75 is not a whole number, so both sides are doubled to round in integers: 37 sectors
  // give 149 / 150 = 0, 38 give 151 / 150 = 1. This holds for lengths of zero or more, since
  // division truncates toward zero.
  return (2 * sectors + kSectorsPerSecond) / (2 * kSectorsPerSecond);
}

// The order of the checks matters: once first and last are known to lie in 1 to 99, the track
// count cannot overflow, and once the count matches there is at least one offset, which the loop
// and the final back() rely on.
Status CheckToc(const DiscToc& toc) {
  if (toc.first < 1 || toc.first > 99) {
    return Status::InvalidInput("the first track is " + std::to_string(toc.first) + "; it must be 1 to 99");
  }
  if (toc.last < toc.first) {
    return Status::InvalidInput("the last track, " + std::to_string(toc.last) + ", comes before the first, " +
                                std::to_string(toc.first) + ": a disc has at least one track");
  }
  if (toc.last > 99) {
    return Status::InvalidInput("the last track is " + std::to_string(toc.last) + "; a disc has at most 99");
  }
  if (toc.tracks() != toc.last - toc.first + 1) {
    return Status::InvalidInput("tracks " + std::to_string(toc.first) + " to " + std::to_string(toc.last) +
                                " need " + std::to_string(toc.last - toc.first + 1) + " offsets, not " +
                                std::to_string(toc.tracks()));
  }
  // Together with the rising offsets and the last check, this bounds every position: 150 <= offset
  // < lead-out <= 450000.
  if (toc.leadout > kMostSectors) {
    return Status::InvalidInput("the lead-out at sector " + std::to_string(toc.leadout) +
                                " is beyond the 100 minutes a disc holds");
  }
  for (int i = 0; i < toc.tracks(); ++i) {
    int offset = toc.offsets[static_cast<size_t>(i)];
    int track = toc.first + i;
    // Only the first offset is compared with the lead-in; the later ones must be larger than it
    // anyway.
    if (i == 0 && offset < kLeadIn) {
      return Status::InvalidInput("track " + std::to_string(track) + " starts at sector " +
                                  std::to_string(offset) + ", inside the lead-in (before 150)");
    }
    // Equal offsets are refused too, so no track has a length of zero.
    if (i > 0 && offset <= toc.offsets[static_cast<size_t>(i - 1)]) {
      return Status::InvalidInput("the offsets are out of order: track " + std::to_string(track) + " at " +
                                  std::to_string(offset) + " does not come after track " +
                                  std::to_string(track - 1) + " at " +
                                  std::to_string(toc.offsets[static_cast<size_t>(i - 1)]));
    }
  }
  if (toc.leadout <= toc.offsets.back()) {
    return Status::InvalidInput("the lead-out at " + std::to_string(toc.leadout) +
                                " is not after the last track at " + std::to_string(toc.offsets.back()));
  }
  return Status::Ok();
}

Result<DiscToc> ParseTocText(std::string_view text) {
  std::vector<int> numbers;
  size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '+'; };
  while (i < text.size()) {
    // Separators are skipped one at a time, so runs of them, and those at either end, are
    // harmless. A '+' is never a sign: "+150" reads as 150.
    if (separator(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !separator(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    int value = 0;
    // from_chars stops at the first character that is no digit, so "150x" is caught by ptr falling
    // short of the end. A number too large for int sets ec, and "-150" parses but fails the test
    // for negatives.
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || ptr != word.data() + word.size() || value < 0) {
      return Status::InvalidInput("not a table of contents: \"" + std::string(word.substr(0, 20)) +
                                  "\" is not a whole number (FIRST LAST LEADOUT OFFSET...)");
    }
    if (numbers.size() > 103)
      return Status::InvalidInput("not a table of contents: more than 99 track offsets");
    numbers.push_back(value);
    i = end;
  }
  if (numbers.size() < 3) {
    return Status::InvalidInput(
        "not a table of contents: it needs FIRST LAST LEADOUT and an offset for each track");
  }
  DiscToc toc;
  toc.first = numbers[0];
  toc.last = numbers[1];
  toc.leadout = numbers[2];
  toc.offsets.assign(numbers.begin() + 3, numbers.end());
  // "1 6 95462" gets this message, while "1 0 95462" goes on to CheckToc, whose complaint about
  // the track numbers fits it better.
  if (toc.offsets.empty() && toc.last >= toc.first) {
    return Status::InvalidInput("not a table of contents: no track offsets after FIRST LAST LEADOUT");
  }
  DISCOTEL_RETURN_IF_ERROR(CheckToc(toc));
  return toc;
}

Result<std::string> DiscIdOf(const DiscToc& toc) {
  // This must come before the array is filled: it guarantees that first + i stays within 1 to 99,
  // the slots after the lead-out's.
  DISCOTEL_RETURN_IF_ERROR(CheckToc(toc));
  // libdiscid's layout: [0] the lead-out, [k] the offset of track k.
  std::array<int, 100> offsets{};
  offsets[0] = toc.leadout;
  for (int i = 0; i < toc.tracks(); ++i)
    offsets[static_cast<size_t>(toc.first + i)] = toc.offsets[static_cast<size_t>(i)];
  const Result<LibDiscId>& library = OpenDiscId();
  if (!library.ok()) return library.status();
  const LibDiscId& f = library.value();
  DiscIdHandle disc(f.make(), f.free);
  if (!disc) return Status::IoError("the disc library could not start");
  if (f.put(disc.get(), toc.first, toc.last, offsets.data()) == 0) {
    return Status::InvalidInput(std::string("not a table of contents: ") + f.error_msg(disc.get()));
  }
  // The ID's characters belong to the handle, so they are copied into a string before disc is
  // destroyed on return.
  return std::string(f.id(disc.get()));
}

std::unique_ptr<DiscReader> NewDiscReader() { return std::make_unique<LibDiscReader>(); }

std::string DefaultDiscDevice() {
  // Without the library no disc is read; the name is still the one it
  // would give on Linux.
  const Result<LibDiscId>& library = OpenDiscId();
  return library.ok() ? library.value().default_device() : "/dev/cdrom";
}

}  // namespace facilities
