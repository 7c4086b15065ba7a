// Releases from the MusicBrainz web service, and a release (or one disc of
// it) as the fields of a new CD.
//
// Three ways to find candidates: the disc ID of the CD in the drive, the
// barcode on its case, or its artist and title. A search answer lists the
// releases without their songs; FetchRelease gets one whole. The answers
// are read as the web service documents its JSON, and never trusted: their
// depth is bounded before they are parsed, text is cut to a sane length,
// and control characters in it become blanks.
//
// The fields of a new CD are those the record form stores when the same CD
// is typed in: upper-case CP437 text cut to its field, the year as RELEASE,
// each song's time as minutes.seconds rounded to the nearest second, and
// LENGTH the total the form adds up from those times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facilities/disc_toc.h"
#include "facilities/http_client.h"
#include "facilities/status.h"
#include "facilities/value.h"

namespace exchange {

// The web service when DISCOTEL_MUSICBRAINZ does not name another.
inline constexpr std::string_view kMusicBrainzDefault = "https://musicbrainz.org/ws/2";

// The longest text kept from an answer (bytes of UTF-8); far more than any
// field holds, little enough that a hostile answer cannot make it matter.
inline constexpr size_t kMaxAnswerText = 1024;
// The deepest nesting of arrays and objects an answer may have; the web
// service's own go to about eight.
inline constexpr int kMaxAnswerDepth = 32;

struct Track {
  std::string title;
  int64_t length_ms = -1;  // -1: not known
};

struct Medium {
  int position = 0;
  std::string title;
  std::string format;  // "CD"
  int track_count = 0;
  std::vector<Track> tracks;          // empty in a search answer
  std::vector<std::string> disc_ids;  // the disc IDs known for this disc
};

struct Candidate {
  std::string id;      // the release's MBID
  std::string artist;  // the artist credit, names joined with their join phrases
  std::string title;
  std::string year;  // "1992", or empty
  std::string label;
  std::string catalog_number;
  std::string country;
  std::string format;  // "CD", "2xCD", "CD+DVD"
  int songs = 0;
  int64_t total_ms = -1;  // -1: not known (a search answer, or a track without length)
  std::vector<Medium> media;
};

// The base address from the setting DISCOTEL_MUSICBRAINZ (`setting` is its
// value, or null): the default when unset or empty, else the address given
// without a trailing slash. InvalidInput for one that is not http or https.
facilities::Result<std::string> MusicBrainzBase(const char* setting);

// The requests. A barcode has 8 to 14 digits and nothing else; a disc ID
// 28 characters of A-Z a-z 0-9 . _ -; a release id is a MBID. Anything else
// is refused before a request is made.
facilities::Result<std::string> DiscIdUrl(std::string_view base, std::string_view disc_id);
facilities::Result<std::string> BarcodeSearchUrl(std::string_view base, std::string_view barcode);
facilities::Result<std::string> ReleaseSearchUrl(std::string_view base, std::string_view artist,
                                                 std::string_view title);
facilities::Result<std::string> ReleaseUrl(std::string_view base, std::string_view release_id);

// Ok for a barcode of 8 to 14 digits and nothing else; else InvalidInput
// that says what one is.
facilities::Status CheckBarcode(std::string_view barcode);

// A Lucene phrase: `text` in double quotes, with " and \ escaped.
std::string LucenePhrase(std::string_view text);

// The answers, read: a disc ID lookup and a search list releases, a
// release fetch is one. Corrupt for an answer that is not JSON of that
// shape or nests too deep.
facilities::Result<std::vector<Candidate>> ParseDiscIdAnswer(std::string_view json);
facilities::Result<std::vector<Candidate>> ParseSearchAnswer(std::string_view json);
facilities::Result<Candidate> ParseReleaseAnswer(std::string_view json);

// The lookups over `http` (the polite client in real use). A 404, or an
// answer with no release, is NotFound "no release found ...".
class MusicBrainz {
 public:
  MusicBrainz(facilities::HttpClient& http, std::string base) : http_(http), base_(std::move(base)) {}
  facilities::Result<std::vector<Candidate>> LookUpDiscId(std::string_view disc_id);
  facilities::Result<std::vector<Candidate>> SearchBarcode(std::string_view barcode);
  facilities::Result<std::vector<Candidate>> SearchRelease(std::string_view artist, std::string_view title);
  facilities::Result<Candidate> FetchRelease(std::string_view release_id);

 private:
  facilities::Result<std::string> Fetch(const std::string& url, std::string_view what);

  facilities::HttpClient& http_;
  std::string base_;
};

// "3:25", "74:03", "?" when not known.
std::string DurationText(int64_t ms);

// The fields of a new CD in the order the record form appends them.
using CdFields = std::vector<std::pair<std::string, facilities::Value>>;

// `candidate` as a new CD numbered `catalog`: the whole release (medium 0)
// or medium K alone (1-based). A release of more than 50 songs is refused
// with the list of its discs; a candidate without its songs (a search
// answer) asks for the release to be fetched.
facilities::Result<CdFields> CdFieldsOf(const Candidate& candidate, int medium, double catalog);

// The position of the disc of `candidate` that has the disc ID `disc_id`,
// or 0 when none has it (or it has one disc only: the whole release is it).
int MediumOfDisc(const Candidate& candidate, std::string_view disc_id);

// A new CD from the table of contents alone: artist "EMPTY RECORD", the
// number of songs and their exact times, titles blank.
facilities::Result<CdFields> CdFieldsOfToc(const facilities::DiscToc& toc, double catalog);

}  // namespace exchange
