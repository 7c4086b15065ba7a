#include "exchange/find.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "exchange/catalogue_text.h"
#include "facilities/text_fold.h"
#include "store/catalogue_names.h"
#include "store/format/trim.h"

namespace exchange {

using facilities::Status;

namespace {

// Folded text holds no control codes (they fold to blanks), so a line end
// parts the fields of a record: no word can match across two of them.
constexpr char kFieldEnd = '\n';

// A number field's digits as a number; 0 for blanks or anything else.
double NumberOf(std::string_view digits) {
  digits = store::Trim(digits);
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

struct NamedField {
  const char* name;
  unsigned field;
};

constexpr NamedField kTextFields[] = {
    {store::kArtistField, kFindArtist}, {store::kTitleField, kFindTitle},     {store::kLabelField, kFindLabel},
    {store::kTypeField, kFindType},     {store::kReleaseField, kFindRelease}, {store::kFormatField, kFindFormat},
};

// The folded words of a query, each once, the longest first: a long word
// is the likeliest to be missing, which ends a record's test soonest.
std::vector<std::string> FoldedWords(const FindQuery& query) {
  std::vector<std::string> words;
  for (const std::string& word : query.words) words.push_back(facilities::FoldUtf8(word));
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return words;
}

bool Holds(std::string_view text, const std::string& word) {
  return memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

}  // namespace

unsigned FindFieldNamed(std::string_view name) {
  if (name == "artist") return kFindArtist;
  if (name == "title") return kFindTitle;
  if (name == "label") return kFindLabel;
  if (name == "type") return kFindType;
  if (name == "song") return kFindSongs;
  if (name == "any") return kFindAny;
  return 0;
}

Status CheckQuery(const FindQuery& query) {
  for (size_t i = 0; i < query.words.size(); ++i) {
    facilities::Cp437Counts counts;
    const std::string folded = facilities::FoldUtf8(query.words[i], &counts);
    const std::string which = query.words.size() == 1 ? "the word" : "word " + std::to_string(i + 1);
    if (counts.malformed > 0) return Status::InvalidInput(which + " is not UTF-8 text");
    if (folded.find_first_not_of(' ') == std::string::npos) {
      return Status::InvalidInput(which + (query.words[i].empty() ? " is empty" : " holds nothing but blanks") +
                                  ", which every CD would match; give a word to look for");
    }
  }
  return Status::Ok();
}

Status FindRecords(store::DbfTable& table, const FindQuery& query,
                   const std::function<Status(const FoundRecord&)>& found, size_t* live) {
  if (live != nullptr) *live = 0;
  DISCOTEL_RETURN_IF_ERROR(CheckQuery(query));
  const std::vector<std::string> words = FoldedWords(query);

  std::vector<int> text_fields;
  for (const NamedField& f : kTextFields) {
    const int number = table.FieldNumber(f.name);
    if ((query.fields & f.field) != 0 && number >= 0) text_fields.push_back(number);
  }
  const int count_field = table.FieldNumber(store::kSongCountField);
  const int catalog_field = table.FieldNumber(store::kCatalogField);
  if (query.catalog && catalog_field < 0) return Status::InvalidInput(table.file_name() + " has no field CATALOG");
  std::vector<int> song_fields;  // by slot - 1; -1 where the table has none
  if ((query.fields & kFindSongs) != 0 && count_field >= 0) {
    for (int slot = 1; slot <= store::kSongSlots; ++slot) song_fields.push_back(table.FieldNumber(store::SongField(slot)));
  }

  // One buffer for the folded fields of every record in turn: once it has
  // grown to the longest record, the walk allocates nothing.
  std::string folded;
  std::vector<size_t> song_starts;  // where each song's title begins in `folded`, and where the last ends
  FoundRecord record;
  auto text = [&](int number) -> facilities::Result<std::string_view> {
    auto bytes = table.FieldText(static_cast<size_t>(number));
    if (!bytes.ok()) return bytes.status();
    return store::TrimRight(*bytes);
  };

  const uint32_t count = table.RecCount();
  for (uint32_t recno = 1; recno <= count; ++recno) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    if (table.IsDeleted()) continue;
    if (live != nullptr) ++*live;
    if (query.catalog) {
      auto digits = table.FieldText(static_cast<size_t>(catalog_field));
      if (!digits.ok()) return digits.status();
      const double catalog = NumberOf(*digits);
      if (catalog < query.catalog->first || catalog > query.catalog->last) continue;
    }
    folded.clear();
    for (int number : text_fields) {
      auto field = text(number);
      if (!field.ok()) return field.status();
      facilities::AppendFoldedCp437(*field, folded);
      folded += kFieldEnd;
    }
    song_starts.clear();
    if (!song_fields.empty()) {
      auto digits = table.FieldText(static_cast<size_t>(count_field));
      if (!digits.ok()) return digits.status();
      const int songs = store::SongCount(NumberOf(*digits));
      for (int slot = 1; slot <= songs; ++slot) {
        song_starts.push_back(folded.size());
        const int number = song_fields[static_cast<size_t>(slot - 1)];
        if (number < 0) continue;
        auto field = text(number);
        if (!field.ok()) return field.status();
        facilities::AppendFoldedCp437(*field, folded);
        folded += kFieldEnd;
      }
      song_starts.push_back(folded.size());
    }
    if (!std::all_of(words.begin(), words.end(), [&](const std::string& word) { return Holds(folded, word); })) {
      continue;
    }
    record.recno = recno;
    record.songs.clear();
    for (size_t i = 0; i + 1 < song_starts.size(); ++i) {
      const std::string_view song = std::string_view(folded).substr(song_starts[i], song_starts[i + 1] - song_starts[i]);
      if (std::any_of(words.begin(), words.end(), [&](const std::string& word) { return Holds(song, word); })) {
        record.songs.push_back(static_cast<int>(i) + 1);
      }
    }
    DISCOTEL_RETURN_IF_ERROR(found(record));
  }
  return Status::Ok();
}

}  // namespace exchange
