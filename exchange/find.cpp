/*
 * Searches a table file for the records that hold every word of a query, and keeps matches as a
 * table of their own. Bytes fed to RecordFinder reach TakeHeader first, which checks the query and
 * notes where the searched fields lie, and then TakeRecord, which folds those fields into one
 * buffer and hands a match to the callback. Query words are folded too, so a plain byte search is
 * enough. FoundTable gathers records through Add, moving to a scratch file when they outgrow
 * memory; Open must come after the last Add and before table() is used.
 */
#include "exchange/find.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "exchange/catalogue_text.h"
#include "facilities/text_fold.h"
#include "store/catalogue_names.h"
#include "store/format/dbf_format.h"
#include "store/format/table_header.h"
#include "store/format/trim.h"

namespace exchange {

using facilities::Status;

namespace {

// Folded text holds no control codes (they fold to blanks), so a line end
// parts the fields of a record: no word can match across two of them.
constexpr char kFieldEnd = '\n';

// A number field's digits as a number; 0 for blanks or anything else.
double NumberOf(std::string_view digits) {
  // from_chars takes no leading blanks, so they must go first. Where it finds no number it leaves
  // `value` at 0.
  digits = store::Trim(digits);
  double value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

struct NamedField {
  const char* name;
  unsigned field;
};

// Songs are missing here because their fields depend on the slot; TakeHeader deals with kFindSongs
// separately. The order here is also the order of the fields in the folded buffer.
constexpr NamedField kTextFields[] = {
    {store::kArtistField, kFindArtist},   {store::kTitleField, kFindTitle},
    {store::kLabelField, kFindLabel},     {store::kTypeField, kFindType},
    {store::kReleaseField, kFindRelease}, {store::kFormatField, kFindFormat},
};

// The folded words of a query, each once, the longest first: a long word
// is the likeliest to be missing, which ends a record's test soonest.
std::vector<std::string> FoldedWords(const FindQuery& query) {
  std::vector<std::string> words;
  for (const std::string& word : query.words) words.push_back(facilities::FoldUtf8(word));
  std::sort(words.begin(), words.end());
  // unique drops only neighbours, hence the sort before it. Ten thousand copies of "abba" become
  // one search per record.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return words;
}

// The word is compared as raw bytes, so "a.*b" finds only those four characters. An empty word
// would be found in any text, which is why CheckQuery refuses it.
bool Holds(std::string_view text, const std::string& word) {
  return memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

static_assert(store::kSongSlots <= 64, "a record's matching songs are kept as the bits of a word");

// The file the found records went into, its name already gone, opened
// once, as the one table of a folder, by whatever name it is asked for.
// Not mapped: the pages of a long list read back are not counted as memory.
class OpenedFile final : public facilities::FileSystem {
 public:
  explicit OpenedFile(std::unique_ptr<facilities::File> file) : file_(std::move(file)) {}

  facilities::Result<std::unique_ptr<facilities::File>> Open(const std::string& name,
                                                             facilities::OpenMode) override {
    if (!file_) return Status::NotFound(name + ": no such file");
    // The handle leaves with the first Open; a later one finds `file_` null and gets NotFound.
    return facilities::WithoutMapping(std::move(file_));
  }
  bool Exists(const std::string& name) override { return name == store::kCatalogueFile; }
  Status Remove(const std::string& name) override { return Status::NotFound(name + ": no such file"); }
  Status Rename(const std::string& from, const std::string&) override {
    return Status::NotFound(from + ": no such file");
  }
  facilities::Result<std::vector<std::string>> List() override {
    return std::vector<std::string>{store::kCatalogueFile};
  }
  Status SyncFolder() override { return Status::Ok(); }

 private:
  std::unique_ptr<facilities::File> file_;
};

}  // namespace

// Names must be in lower case. Release and format have bits but no name here, so they are reached
// through "any".
unsigned FindFieldNamed(std::string_view name) {
  if (name == "artist") return kFindArtist;
  if (name == "title") return kFindTitle;
  if (name == "label") return kFindLabel;
  if (name == "type") return kFindType;
  if (name == "song") return kFindSongs;
  if (name == "any") return kFindAny;
  return 0;
}

// Stops at the first bad word. A query without words passes, and then matches each live record
// that its catalog range, if any, lets through.
Status CheckQuery(const FindQuery& query) {
  for (size_t i = 0; i < query.words.size(); ++i) {
    facilities::Cp437Counts counts;
    const std::string folded = facilities::FoldUtf8(query.words[i], &counts);
    const std::string which = query.words.size() == 1 ? "the word" : "word " + std::to_string(i + 1);
    if (counts.malformed > 0) return Status::InvalidInput(which + " is not UTF-8 text");
    // Tested after folding, so a word of tabs counts as blanks. An empty word also gives npos
    // here; the message looks at the original word to tell the two apart.
    if (folded.find_first_not_of(' ') == std::string::npos) {
      return Status::InvalidInput(which +
                                  (query.words[i].empty() ? " is empty" : " holds nothing but blanks") +
                                  ", which every CD would match; give a word to look for");
    }
  }
  return Status::Ok();
}

// The stream's callbacks hold `this`, so a finder must stay where it was built. The words are
// folded before the query is checked, but TakeHeader refuses a bad query before a record is
// tested.
RecordFinder::RecordFinder(const FindQuery& query, FoundFn found)
    : query_(query),
      found_(std::move(found)),
      words_(FoldedWords(query)),
      stream_([this](const store::TableHeader& header) { return TakeHeader(header); },
              [this](uint32_t recno, std::span<const uint8_t> record) { return TakeRecord(recno, record); }) {
}

Status RecordFinder::Feed(std::span<const uint8_t> bytes) { return stream_.Feed(bytes); }

Status RecordFinder::Finish() { return stream_.Finish(); }

Status RecordFinder::TakeHeader(const store::TableHeader& header) {
  DISCOTEL_RETURN_IF_ERROR(CheckQuery(query_));
  auto place = [&header](std::string_view name) {
    for (const store::Field& f : header.fields) {
      if (f.name == name) return Place{static_cast<size_t>(f.offset), static_cast<size_t>(f.width), true};
    }
    return Place{};
  };
  for (const NamedField& f : kTextFields) {
    const Place at = place(f.name);
    if ((query_.fields & f.field) != 0 && at.present) text_fields_.push_back(at);
  }
  count_field_ = place(store::kSongCountField);
  catalog_field_ = place(store::kCatalogField);
  if (query_.catalog && !catalog_field_.present)
    return Status::InvalidInput("the table has no field CATALOG");
  if ((query_.fields & kFindSongs) != 0 && count_field_.present) {
    // A slot whose field the table lacks is still pushed, as not present, so that slot n stays at
    // index n - 1.
    for (int slot = 1; slot <= store::kSongSlots; ++slot)
      song_fields_.push_back(place(store::SongField(slot)));
  }
  return Status::Ok();
}

Status RecordFinder::TakeRecord(uint32_t recno, std::span<const uint8_t> record) {
  if (record[0] == store::dbf::kDeleted) return Status::Ok();
  // Counted before the catalog range and the words are tested, so live() covers records that do
  // not match, but not deleted ones.
  ++live_;
  auto text = [&record](const Place& at) {
    return std::string_view(reinterpret_cast<const char*>(record.data()) + at.offset, at.width);
  };
  if (query_.catalog) {
    const double catalog = NumberOf(text(catalog_field_));
    // Both ends belong to the range. A blank CATALOG reads as 0 and so falls into a range that
    // includes 0.
    if (catalog < query_.catalog->first || catalog > query_.catalog->last) return Status::Ok();
  }
  // One buffer for the folded fields of every record in turn, written
  // through a pointer: once it has grown to hold the longest record folded
  // (every byte two, and the field ends), the walk allocates nothing.
  const size_t room = 2 * record.size() + text_fields_.size() + song_fields_.size();
  // Must come before `start` is taken, since growing the string can move its bytes.
  if (folded_.size() < room) folded_.resize(room);
  char* const start = folded_.data();
  char* at = start;
  for (const Place& field : text_fields_) {
    at = facilities::FoldCp437Into(store::TrimRight(text(field)), at);
    *at++ = kFieldEnd;
  }
  song_starts_.clear();
  if (!song_fields_.empty()) {
    const int songs = store::SongCount(NumberOf(text(count_field_)));
    for (int slot = 1; slot <= songs; ++slot) {
      // Noted before the check for a missing field, so such a slot becomes an empty stretch and
      // the later slots keep their numbers.
      song_starts_.push_back(static_cast<size_t>(at - start));
      const Place& field = song_fields_[static_cast<size_t>(slot - 1)];
      if (!field.present) continue;
      at = facilities::FoldCp437Into(store::TrimRight(text(field)), at);
      *at++ = kFieldEnd;
    }
    // The end of the last song: n songs leave n + 1 entries, and each song runs from its entry to
    // the next.
    song_starts_.push_back(static_cast<size_t>(at - start));
  }
  const std::string_view folded(start, static_cast<size_t>(at - start));
  // With no words this holds for any record, which is how a search by catalog number alone works.
  if (!std::all_of(words_.begin(), words_.end(),
                   [&](const std::string& word) { return Holds(folded, word); })) {
    return Status::Ok();
  }
  record_.recno = recno;
  record_.songs.clear();
  // Writing i + 1 on the left keeps the test right when `song_starts_` is empty, where size() - 1
  // would wrap around. A song needs just one of the words: "waterloo" and "queen" over WATERLOO
  // and DANCING QUEEN give slots 1 and 2.
  for (size_t i = 0; i + 1 < song_starts_.size(); ++i) {
    const std::string_view song = folded.substr(song_starts_[i], song_starts_[i + 1] - song_starts_[i]);
    if (std::any_of(words_.begin(), words_.end(),
                    [&](const std::string& word) { return Holds(song, word); })) {
      record_.songs.push_back(static_cast<int>(i) + 1);
    }
  }
  // `record_` is filled anew for the next match, so the callback must copy what it wants to keep.
  return found_(record_, record);
}

FoundTable::FoundTable(size_t held) : held_(held), clock_(facilities::NewSystemClock()) {}

FoundTable::~FoundTable() = default;

Status FoundTable::Add(std::span<const uint8_t> header, const FoundRecord& found,
                       std::span<const uint8_t> record) {
  // The header goes in once, ahead of the first record. Later `bytes_` may be empty again after
  // Write, but `songs_` no longer is.
  if (songs_.empty() && bytes_.empty()) bytes_.assign(header.begin(), header.end());
  uint64_t songs = 0;
  // Slot n becomes bit n - 1: slots 1 and 2 give 3.
  for (int slot : found.songs) songs |= uint64_t{1} << (slot - 1);
  songs_.push_back(songs);
  bytes_.insert(bytes_.end(), record.begin(), record.end());
  // With 9000 bytes allowed, a header of 3617 and records of 2431, two records take 8479 and stay
  // in memory; the third makes 10910 and creates the file. Once `file_` is set this branch is not
  // entered again.
  if (!file_ && bytes_.size() > held_) {
    // Past what memory may hold: into the scratch file from here on.
    auto scratch = facilities::NewScratchFileSystem();
    if (!scratch.ok()) return scratch.status();
    files_ = std::move(scratch).value();
    auto file = files_->Open(store::kCatalogueFile, facilities::OpenMode::kCreate);
    if (!file.ok()) return file.status();
    file_ = std::move(file).value();
    DISCOTEL_RETURN_IF_ERROR(files_->Remove(store::kCatalogueFile));
  }
  // What the file is given, a megabyte at a time.
  return file_ && bytes_.size() >= (size_t{1} << 20) ? Write() : Status::Ok();
}

Status FoundTable::Write() {
  // On failure `written_` and `bytes_` stay as they were, since both change only after the write
  // succeeds.
  DISCOTEL_RETURN_IF_ERROR(file_->WriteAt(written_, bytes_));
  written_ += bytes_.size();
  bytes_.clear();
  return Status::Ok();
}

Status FoundTable::Open(std::span<const uint8_t> header) {
  // Add puts the header in with the first record, so it has to be supplied here when there was
  // none.
  if (songs_.empty()) bytes_.assign(header.begin(), header.end());
  bytes_.push_back(store::dbf::kEndOfFile);
  std::vector<uint8_t> head(header.begin(), header.end());
  // The number of records is known only now, so it is set in a copy of the header that then
  // replaces the one stored at the front.
  store::PutRecordCount(head.data(), static_cast<uint32_t>(songs_.size()));
  if (file_) {
    // Must precede the header's write: `bytes_` may still begin with the old header, which would
    // otherwise overwrite the new count.
    DISCOTEL_RETURN_IF_ERROR(Write());
    DISCOTEL_RETURN_IF_ERROR(file_->WriteAt(0, head));
    bytes_ = {};
    opened_ = std::make_unique<OpenedFile>(std::move(file_));
  } else {
    // Nothing has been flushed in this case, so `bytes_` still starts with the header.
    std::copy(head.begin(), head.end(), bytes_.begin());
    opened_ = facilities::NewMemoryFileSystem();
    DISCOTEL_RETURN_IF_ERROR(opened_->WriteAllAtomically(store::kCatalogueFile, bytes_));
    bytes_ = {};
  }
  // The table works on `opened_` and `clock_`, which are declared before `table_` and therefore
  // destroyed after it.
  table_ = std::make_unique<store::DbfTable>(*opened_, *clock_);
  return table_->Open(store::kCatalogue);
}

FoundRecord FoundTable::Found(uint32_t recno) const {
  FoundRecord found;
  found.recno = recno;
  // Records count from 1, so `recno` must lie between 1 and the number added; it is not checked.
  // The loop undoes the packing in Add and yields the slots in rising order.
  const uint64_t songs = songs_[recno - 1];
  for (int slot = 1; slot <= store::kSongSlots; ++slot) {
    if (((songs >> (slot - 1)) & 1) != 0) found.songs.push_back(slot);
  }
  return found;
}

}  // namespace exchange
