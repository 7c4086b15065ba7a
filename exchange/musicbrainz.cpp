/*
 * Finds releases through the MusicBrainz web service and turns a chosen one, or just a disc's
 * table of contents, into the field values of a new CD. A lookup first builds its address, which
 * checks the input, then fetches the answer and reads its JSON into Candidates; a fault at any
 * step comes back as a Status and ends the lookup. Candidates from a search may lack their songs,
 * so FetchRelease has to come before CdFieldsOf for those. CdFieldsOf and CdFieldsOfToc both end
 * in Fields, which lays out the record.
 */
#include "exchange/musicbrainz.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "facilities/cp437.h"
#include "records/record_form.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"
#include "store/catalogue_structure.h"

namespace exchange {
namespace {

using facilities::Result;
using facilities::Status;
using facilities::Value;
using nlohmann::json;

// ---- Addresses ----

std::string PercentEncode(std::string_view text) {
  // Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: é (C3 A9)
  // gives %C3%A9. The unsigned char keeps the table index c >> 4 between 0 and 15.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Accepts 36 characters, hex digits with dashes at 8, 13, 18 and 23. ReleaseUrl puts the id into
// the path unescaped and relies on this check to keep out characters such as "/" or "?".
bool IsMbid(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

// ---- Reading answers ----

// The deepest nesting of `text`, counted outside strings, up to `limit` + 1.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets inside text are not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Stops at the first level past the limit: with a limit of 2, "[[[" gives 3 and the rest is
      // not scanned.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      // Unbalanced text may take the depth below zero; that is left to the parser, which refuses
      // such text.
      --depth;
    }
  }
  return deepest;
}

Result<json> ParseAnswer(std::string_view text) {
  // The depth is measured on the raw text, before json::parse builds a tree from it.
  if (NestingDepth(text, kMaxAnswerDepth) > kMaxAnswerDepth) {
    return Status::Corrupt("the answer of the web service nests deeper than " +
                           std::to_string(kMaxAnswerDepth) + " levels; it was not read");
  }
  // Without exceptions a syntax error, broken UTF-8 included, gives a discarded value, which the
  // next line turns into a Status.
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Status::Corrupt("the answer of the web service is not JSON");
  if (!value.is_object()) return Status::Corrupt("the answer of the web service is not a JSON object");
  return value;
}

// Text of an answer: control characters (C0, DEL, C1) as blanks, cut to
// kMaxAnswerText bytes on a character boundary. The parser has already
// checked that it is UTF-8.
std::string CleanText(const std::string& raw) {
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    int length = facilities::Utf8SequenceLength(static_cast<uint8_t>(raw[i]));
    // A byte that cannot begin a character, or one whose sequence runs past the end, is dropped
    // alone, so the substr below always covers a whole sequence.
    if (length == 0 || i + static_cast<size_t>(length) > raw.size()) {
      ++i;
      continue;
    }
    // Tested before the whole character is added: with one byte of room left, a two-byte character
    // ends the text instead of being split.
    if (out.size() + static_cast<size_t>(length) > kMaxAnswerText) break;
    auto ch = facilities::DecodeUtf8(std::string_view(raw).substr(i, static_cast<size_t>(length)));
    // One blank stands for the whole character, even a C1 control that takes two bytes, so the
    // result is never longer than the input.
    if (!ch || *ch < 0x20 || (*ch >= 0x7F && *ch <= 0x9F)) {
      out.push_back(' ');
    } else {
      out.append(raw, i, static_cast<size_t>(length));
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

// Gives null both for a missing key and for a value that is no object, so lookups can be chained
// on any answer. The pointer leads into the parsed tree and is good only while that tree lives.
const json* Member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member, a null or a number all read as empty text, so an odd answer leaves a gap
// instead of failing.
std::string Text(const json& object, const char* key) {
  const json* v = Member(object, key);
  return v != nullptr && v->is_string() ? CleanText(v->get_ref<const std::string&>()) : std::string();
}

// Keeps the result between -1 and INT32_MAX, so callers may cast it to int: 5000000000 gives
// 2147483647 and -7 gives -1. A missing member, a null or a fraction gives `missing`.
int64_t Integer(const json& object, const char* key, int64_t missing) {
  const json* v = Member(object, key);
  if (v == nullptr) return missing;
  // Must come before the signed test, which also holds for unsigned numbers; a value above
  // INT64_MAX would not survive being read as int64_t.
  if (v->is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(v->get<uint64_t>(), INT32_MAX));
  if (v->is_number_integer()) return std::clamp<int64_t>(v->get<int64_t>(), -1, INT32_MAX);
  return missing;
}

// A missing or wrongly typed list becomes a shared empty one, so callers can loop without a check.
// It is static because a reference is returned.
const json& Array(const json& object, const char* key) {
  static const json kEmpty = json::array();
  const json* v = Member(object, key);
  return v != nullptr && v->is_array() ? *v : kEmpty;
}

// Joins the names with the phrases the answer puts between them: "A" with the phrase " & ", then
// "B", gives "A & B". The credited name wins over the artist's own.
std::string ArtistCredit(const json& credits) {
  std::string artist;
  for (const json& credit : credits) {
    std::string name = Text(credit, "name");
    if (name.empty()) {
      if (const json* a = Member(credit, "artist")) name = Text(*a, "name");
    }
    artist += name + Text(credit, "joinphrase");
  }
  // Each part was already cut to size, but many of them together may pass the limit again.
  return CleanText(artist);
}

// "1980-11-08" and "1980" both give "1980"; a shorter date or one without four leading digits
// gives empty text.
std::string YearOf(const std::string& date) {
  if (date.size() < 4) return {};
  for (int i = 0; i < 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(date[static_cast<size_t>(i)]))) return {};
  }
  return date.substr(0, 4);
}

// "CD", "2xCD", "CD+DVD": the formats of the media in order, a run of one
// format counted.
std::string FormatOf(const std::vector<Medium>& media) {
  std::vector<std::pair<std::string, int>> runs;
  for (const Medium& m : media) {
    std::string f = m.format.empty() ? "?" : m.format;
    // Only neighbours are merged, so the order of the discs stays visible: CD, CD, DVD gives
    // "2xCD+DVD", while CD, DVD, CD gives "CD+DVD+CD".
    if (!runs.empty() && runs.back().first == f) {
      ++runs.back().second;
    } else {
      runs.emplace_back(f, 1);
    }
  }
  std::string out;
  for (const auto& [f, n] : runs) {
    if (!out.empty()) out += "+";
    out += (n > 1 ? std::to_string(n) + "x" : "") + f;
  }
  return out;
}

// Never fails: whatever the answer lacks stays empty, zero or -1. Callers that need certain
// members must check for them first, as ParseReleaseAnswer does.
Candidate ReadRelease(const json& release) {
  Candidate c;
  c.id = Text(release, "id");
  c.title = Text(release, "title");
  c.artist = ArtistCredit(Array(release, "artist-credit"));
  c.year = YearOf(Text(release, "date"));
  c.country = Text(release, "country");
  for (const json& info : Array(release, "label-info")) {
    // Label and catalog number are each the first non-empty one found, so they may come from
    // different entries.
    if (const json* label = Member(info, "label"); label != nullptr && c.label.empty())
      c.label = Text(*label, "name");
    if (c.catalog_number.empty()) c.catalog_number = Text(info, "catalog-number");
  }
  bool lengths_known = true;
  int64_t total = 0;
  int songs = 0;
  for (const json& medium : Array(release, "media")) {
    Medium m;
    // A medium without a position gets its place in the list, counted from 1; CdFieldsOf and
    // MediumOfDisc go by this number.
    m.position = static_cast<int>(Integer(medium, "position", static_cast<int64_t>(c.media.size()) + 1));
    m.title = Text(medium, "title");
    m.format = Text(medium, "format");
    for (const json& disc : Array(medium, "discs")) {
      if (std::string id = Text(disc, "id"); !id.empty()) m.disc_ids.push_back(std::move(id));
    }
    for (const json& track : Array(medium, "tracks")) {
      Track t;
      t.title = Text(track, "title");
      t.length_ms = Integer(track, "length", -1);
      // The track's own title and length win; the recording only fills in what is missing.
      if (const json* recording = Member(track, "recording")) {
        if (t.title.empty()) t.title = Text(*recording, "title");
        if (t.length_ms < 0) t.length_ms = Integer(*recording, "length", -1);
      }
      // One track of unknown length makes the whole total unknown, so a sum that is too short is
      // never shown as the release's time.
      if (t.length_ms < 0) lengths_known = false;
      total += std::max<int64_t>(t.length_ms, 0);
      m.tracks.push_back(std::move(t));
    }
    m.track_count = static_cast<int>(Integer(medium, "track-count", static_cast<int64_t>(m.tracks.size())));
    // Tracks actually listed outweigh the stated count. A count without tracks is kept, and it
    // marks a medium whose songs are still to be fetched.
    if (!m.tracks.empty()) m.track_count = static_cast<int>(m.tracks.size());
    if (m.tracks.empty() && m.track_count > 0) lengths_known = false;
    songs += m.track_count;
    c.media.push_back(std::move(m));
  }
  // A search answer may give only the release's count.
  c.songs =
      c.media.empty() ? static_cast<int>(std::max<int64_t>(Integer(release, "track-count", 0), 0)) : songs;
  // With tracks of 180000 ms and of unknown length the total is -1, not 180000.
  c.total_ms = lengths_known && !c.media.empty() ? total : -1;
  c.format = FormatOf(c.media);
  return c;
}

// An empty list is a success here; the MusicBrainz lookups turn it into NotFound, since only they
// know what was asked for.
Result<std::vector<Candidate>> ReadReleases(std::string_view text) {
  auto answer = ParseAnswer(text);
  if (!answer.ok()) return answer.status();
  const json* releases = Member(*answer, "releases");
  if (releases == nullptr || !releases->is_array()) {
    return Status::Corrupt("the answer of the web service has no list of releases");
  }
  std::vector<Candidate> candidates;
  for (const json& release : *releases) {
    // An entry that is no object is passed over and the others are still read.
    if (release.is_object()) candidates.push_back(ReadRelease(release));
  }
  return candidates;
}

// ---- The fields of a new CD ----

int WidthOf(std::string_view field) {
  for (const store::FieldSpec& field_entry : store::CatalogueFields()) {
    if (field_entry.name == field) return field_entry.width;
  }
  // An unknown field has width 0, so FormText would give empty text for it.
  return 0;
}

// UTF-8 text of an answer in the table's code page. Every text of a new CD
// goes through here and only here: a character CP437 lacks is stored in its
// closest form, as the keyboard types it ("?" where it has none).
std::string InTableCodePage(std::string_view utf8) { return facilities::Utf8ToClosestCp437(utf8).text; }

// Text as the form holds it: in the table's code page, cut and filled to
// the field's width, in upper case.
std::string FormText(std::string_view utf8, std::string_view field) {
  // The conversion comes before the cut because the width counts code page bytes: é takes two
  // bytes in UTF-8 but one in CP437, so cutting first would lose letters or split one.
  size_t width = static_cast<size_t>(WidthOf(field));
  std::string text = InTableCodePage(utf8);
  text.resize(width, ' ');
  return facilities::Cp437UpperCase(text);
}

// minutes.seconds of a time in whole seconds; the song slot holds 99.59 at
// most.
double MinSec(int64_t seconds) {
  // 245 seconds are 4 minutes 5, so 405 / 100 = 4.05; 6000 seconds are held to 5999 and give
  // 99.59.
  seconds = std::clamp<int64_t>(seconds, 0, 99 * 60 + 59);
  return static_cast<double>((seconds / 60) * 100 + seconds % 60) / 100.0;
}

// What one song slot needs, from a release or from a disc; 0 seconds also stands for an unknown
// length.
struct Song {
  std::string title;
  int64_t seconds = 0;
};

// Callers must have checked that there are no more songs than store::kSongSlots, as each song
// names a slot's fields here. The catalog number is stored as given.
CdFields Fields(const std::string& artist, const std::string& title, const std::string& label,
                const std::string& year, const std::vector<Song>& songs, double catalog) {
  std::string artist_text = FormText(artist, "ARTIST");
  // A blank artist, as every CD read from a table of contents has, is replaced by this text, which
  // goes in without the filling FormText gives.
  if (artist_text.find_first_not_of(' ') == std::string::npos) artist_text = "EMPTY RECORD";
  std::vector<double> times;
  for (const Song& s : songs) times.push_back(MinSec(s.seconds));
  CdFields fields;
  fields.emplace_back("ARTIST", artist_text);
  fields.emplace_back("TITLE", FormText(title, "TITLE"));
  fields.emplace_back("LABEL", FormText(label, "LABEL"));
  // LENGTH is summed from the times as the slots hold them, each already capped, so it agrees with
  // the songs.
  fields.emplace_back("LENGTH", times.empty() ? 0.0 : records::TotalTime(times));
  fields.emplace_back("TYPE", FormText("", "TYPE"));
  fields.emplace_back("CATALOG", catalog);
  fields.emplace_back("RELEASE", FormText(year, "RELEASE"));
  fields.emplace_back("NO_OF_TRAK", static_cast<double>(songs.size()));
  fields.emplace_back("DOLBY", FormText("", "DOLBY"));
  fields.emplace_back("FORMAT", FormText("", "FORMAT"));
  fields.emplace_back("PURCHASE", FormText("", "PURCHASE"));
  fields.emplace_back("PRICE", 0.0);
  // Slots count from 1, and only those with a song are listed. The width of SONG1 serves for every
  // title.
  for (size_t k = 0; k < songs.size(); ++k) {
    int slot = static_cast<int>(k) + 1;
    fields.emplace_back(store::SongField(slot), FormText(songs[k].title, "SONG1"));
    fields.emplace_back(store::MinSecField(slot), times[k]);
  }
  return fields;
}

// For error messages, so the user can pick a disc: disc 1 (12 songs), disc 2 (9 songs, "Live").
std::string DiscList(const Candidate& c) {
  std::string list;
  for (const Medium& m : c.media) {
    if (!list.empty()) list += ", ";
    list += "disc " + std::to_string(m.position) + " (" + std::to_string(m.track_count) + " songs";
    if (!m.title.empty()) list += ", \"" + m.title + "\"";
    list += ")";
  }
  return list;
}

}  // namespace

// A null or empty setting means the default address. Trailing slashes go because the address
// builders put their own "/" after the base.
Result<std::string> MusicBrainzBase(const char* setting) {
  std::string base = setting != nullptr && *setting != '\0' ? setting : std::string(kMusicBrainzDefault);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!facilities::IsWebAddress(base)) {
    return Status::InvalidInput("DISCOTEL_MUSICBRAINZ is not an http or https address: " + base);
  }
  return base;
}

// Inside the quotes a word such as AND or a colon is plain text to the search; only the quote and
// the backslash need escaping, so 12" MIX becomes "12\" MIX".
std::string LucenePhrase(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The ID goes into the path unescaped, hence the strict check of length and characters. The
// address asks for recordings too, so the answer brings the songs.
Result<std::string> DiscIdUrl(std::string_view base, std::string_view disc_id) {
  bool ok = disc_id.size() == 28 && std::all_of(disc_id.begin(), disc_id.end(), [](char c) {
              return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
            });
  if (!ok) return Status::InvalidInput("not a disc ID: " + std::string(disc_id.substr(0, 40)));
  return std::string(base) + "/discid/" + std::string(disc_id) +
         "?inc=artist-credits+labels+recordings&fmt=json";
}

// all_of holds for empty text, so it is the length test that refuses an empty barcode. The check
// digit is not verified.
Status CheckBarcode(std::string_view barcode) {
  bool digits = std::all_of(barcode.begin(), barcode.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || barcode.size() < 8 || barcode.size() > 14) {
    return Status::InvalidInput("not a barcode: \"" + std::string(barcode.substr(0, 40)) +
                                "\"; a barcode (EAN or UPC) is 8 to 14 digits");
  }
  return Status::Ok();
}

Result<std::string> BarcodeSearchUrl(std::string_view base, std::string_view barcode) {
  // Once this has passed, the barcode is digits only and can join the query without escaping.
  DISCOTEL_RETURN_IF_ERROR(CheckBarcode(barcode));
  return std::string(base) + "/release?query=barcode:" + std::string(barcode) + "&fmt=json";
}

Result<std::string> ReleaseSearchUrl(std::string_view base, std::string_view artist, std::string_view title) {
  auto blank = [](std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; };
  if (blank(artist) && blank(title))
    return Status::InvalidInput("a release search needs an artist or a title");
  if (artist.size() > 200 || title.size() > 200) {
    return Status::InvalidInput("an artist or title of a search is at most 200 characters");
  }
  std::string query;
  if (!blank(artist)) query = "artist:" + LucenePhrase(artist);
  // ABBA and Gold give artist:"ABBA" AND release:"Gold"; a blank part is left out along with the
  // AND. The whole query is percent-encoded afterwards, not piece by piece.
  if (!blank(title)) query += (query.empty() ? "" : " AND ") + std::string("release:") + LucenePhrase(title);
  return std::string(base) + "/release?query=" + PercentEncode(query) + "&fmt=json";
}

Result<std::string> ReleaseUrl(std::string_view base, std::string_view release_id) {
  if (!IsMbid(release_id))
    return Status::InvalidInput("not a release id: " + std::string(release_id.substr(0, 40)));
  return std::string(base) + "/release/" + std::string(release_id) +
         "?inc=artist-credits+labels+recordings&fmt=json";
}

// Both kinds of answer carry their candidates in a "releases" list, so one reader serves them.
Result<std::vector<Candidate>> ParseDiscIdAnswer(std::string_view json) { return ReadReleases(json); }
Result<std::vector<Candidate>> ParseSearchAnswer(std::string_view json) { return ReadReleases(json); }

Result<Candidate> ParseReleaseAnswer(std::string_view text) {
  auto answer = ParseAnswer(text);
  if (!answer.ok()) return answer.status();
  // ReadRelease would make an empty candidate of any object, so an answer that is no release has
  // to be caught here.
  if (Member(*answer, "id") == nullptr || Member(*answer, "media") == nullptr) {
    return Status::Corrupt("the answer of the web service is not a release with its media");
  }
  return ReadRelease(*answer);
}

// Fails with the client's own status when no answer came, NotFound for 404 and IoError for
// anything else but 200. `what` serves the messages only.
Result<std::string> MusicBrainz::Fetch(const std::string& url, std::string_view what) {
  auto answer = http_.Get(url);
  if (!answer.ok()) return answer.status();
  if (answer->status == 404) return Status::NotFound("no release found for " + std::string(what));
  if (answer->status != 200) {
    return Status::IoError("the web service answered " + std::to_string(answer->status) + " for " +
                           std::string(what));
  }
  return std::move(answer->body);
}

// The address is built first, so a malformed ID is refused without a request.
Result<std::vector<Candidate>> MusicBrainz::LookUpDiscId(std::string_view disc_id) {
  auto url = DiscIdUrl(base_, disc_id);
  if (!url.ok()) return url.status();
  const std::string what = "disc ID " + std::string(disc_id);
  auto body = Fetch(*url, what);
  if (!body.ok()) return body.status();
  auto candidates = ParseDiscIdAnswer(*body);
  // An answer of 200 with an empty list means the same to the caller as a 404.
  if (candidates.ok() && candidates->empty()) return Status::NotFound("no release found for " + what);
  return candidates;
}

Result<std::vector<Candidate>> MusicBrainz::SearchBarcode(std::string_view barcode) {
  auto url = BarcodeSearchUrl(base_, barcode);
  if (!url.ok()) return url.status();
  const std::string what = "barcode " + std::string(barcode);
  auto body = Fetch(*url, what);
  if (!body.ok()) return body.status();
  auto candidates = ParseSearchAnswer(*body);
  if (candidates.ok() && candidates->empty()) return Status::NotFound("no release found for " + what);
  return candidates;
}

// Like SearchBarcode, may give candidates with a song count but no songs; FetchRelease with the
// candidate's id brings them.
Result<std::vector<Candidate>> MusicBrainz::SearchRelease(std::string_view artist, std::string_view title) {
  auto url = ReleaseSearchUrl(base_, artist, title);
  if (!url.ok()) return url.status();
  const std::string what = "artist \"" + std::string(artist) + "\", title \"" + std::string(title) + "\"";
  auto body = Fetch(*url, what);
  if (!body.ok()) return body.status();
  auto candidates = ParseSearchAnswer(*body);
  if (candidates.ok() && candidates->empty()) return Status::NotFound("no release found for " + what);
  return candidates;
}

Result<Candidate> MusicBrainz::FetchRelease(std::string_view release_id) {
  auto url = ReleaseUrl(base_, release_id);
  if (!url.ok()) return url.status();
  auto body = Fetch(*url, "release " + std::string(release_id));
  if (!body.ok()) return body.status();
  return ParseReleaseAnswer(*body);
}

std::string DurationText(int64_t ms) {
  if (ms < 0) return "?";
  // Rounds to the nearest second, as CdFieldsOf does: 245499 ms shows as 4:05 and 245500 ms as
  // 4:06. Hours are not split off, so an hour shows as 60:00.
  int64_t seconds = (ms + 500) / 1000;
  std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}

// Medium 0 takes all discs in order; any other number takes the disc with that position, which
// need not be its index in the list.
Result<CdFields> CdFieldsOf(const Candidate& candidate, int medium, double catalog) {
  std::vector<const Medium*> chosen;
  if (medium == 0) {
    for (const Medium& m : candidate.media) chosen.push_back(&m);
  } else {
    for (const Medium& m : candidate.media) {
      if (m.position == medium) chosen.push_back(&m);
    }
    if (chosen.empty()) {
      return Status::InvalidInput("the release has no disc " + std::to_string(medium) +
                                  "; its discs: " + DiscList(candidate));
    }
  }
  std::vector<Song> songs;
  for (const Medium* m : chosen) {
    // Such a medium comes from a search answer; adding it now would store a CD without its songs.
    // A medium that counts no songs adds nothing and is let through.
    if (m->tracks.empty() && m->track_count > 0) {
      return Status::InvalidInput("the songs of release " + candidate.id +
                                  " are not known yet: fetch the release");
    }
    for (const Track& t : m->tracks)
      songs.push_back(Song{t.title, t.length_ms < 0 ? 0 : (t.length_ms + 500) / 1000});
  }
  // Counted over the chosen discs only, so one disc of a large set may fit where the whole set
  // does not.
  if (songs.size() > static_cast<size_t>(store::kSongSlots)) {
    return Status::InvalidInput("the release has " + std::to_string(songs.size()) + " songs, more than the " +
                                std::to_string(store::kSongSlots) +
                                " a CD holds; add one disc alone: " + DiscList(candidate));
  }
  return Fields(candidate.artist, candidate.title, candidate.label, candidate.year, songs, catalog);
}

// The result suits the `medium` argument of CdFieldsOf: a release with a single disc, or one that
// does not list this disc ID, gives 0 and so the whole release.
int MediumOfDisc(const Candidate& candidate, std::string_view disc_id) {
  if (candidate.media.size() < 2) return 0;
  for (const Medium& m : candidate.media) {
    if (std::find(m.disc_ids.begin(), m.disc_ids.end(), disc_id) != m.disc_ids.end()) return m.position;
  }
  return 0;
}

// Needs no web service: the songs get their times from the disc and blank titles, to be filled in
// later. The table of contents is checked before its tracks are counted or measured.
Result<CdFields> CdFieldsOfToc(const facilities::DiscToc& toc, double catalog) {
  DISCOTEL_RETURN_IF_ERROR(facilities::CheckToc(toc));
  if (toc.tracks() > store::kSongSlots) {
    return Status::InvalidInput("the disc has " + std::to_string(toc.tracks()) + " tracks, more than the " +
                                std::to_string(store::kSongSlots) + " a CD holds");
  }
  std::vector<Song> songs;
  for (int i = 0; i < toc.tracks(); ++i)
    songs.push_back(Song{"", facilities::SectorsToSeconds(toc.TrackSectors(i))});
  return Fields("", "", "", "", songs, catalog);
}

}  // namespace exchange
