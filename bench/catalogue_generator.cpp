/*
 * Builds a dBASE III catalogue image in memory, with invented but plausible CDs, so that
 * benchmarks have input of any size. GenerateCatalogue writes the header and field descriptors,
 * then lays a RecordWriter over each record and lets WriteCd fill it. Every pick comes from one
 * Random seeded by the caller and passed along by reference, so adding, dropping or moving a pick
 * changes all the data after it. ScrambleCatalogNumbers later rewrites one field of a finished
 * image and relies on the same layout constants.
 */
#include "bench/catalogue_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "facilities/little_endian.h"
#include "store/catalogue_structure.h"

namespace bench {
namespace {

using Field = store::FieldSpec;
using store::CatalogueFields;

constexpr size_t kHeaderSize = 32;
constexpr size_t kDescriptorSize = 32;
constexpr size_t kFieldCount = 112;
// 32 + 112 * 32 + 1 = 3617 bytes; the last one is the mark that ends the descriptors.
constexpr size_t kHeaderLength = kHeaderSize + kFieldCount * kDescriptorSize + 1;
// Counts the deletion flag as well as the fields. This and kFieldCount must agree with
// CatalogueFields(), whose widths place the fields within a record.
constexpr size_t kRecordLength = 2431;

// Words of song and album titles, the common ones first: picks favour the
// front of the list, as real titles reuse LOVE and NIGHT more than ZEPHYR.
constexpr std::array<std::string_view, 160> kWords = {
    "LOVE",     "THE",      "YOU",      "ME",        "MY",        "NIGHT",        "OF",
    "IN",       "HEART",    "BABY",     "DON'T",     "TIME",      "ON",           "WORLD",
    "GIRL",     "DAY",      "A",        "TO",        "BLUE",      "ALL",          "WANT",
    "FOREVER",  "DREAM",    "HOME",     "DANCE",     "TONIGHT",   "SOUL",         "FIRE",
    "RAIN",     "ROAD",     "GOOD",     "SWEET",     "AWAY",      "BACK",         "NEVER",
    "STAR",     "LIGHT",    "MOON",     "SUN",       "WILD",      "HEAVEN",       "CRY",
    "TRUE",     "LONELY",   "RUN",      "ROCK",      "ROLL",      "RIVER",        "CITY",
    "SUMMER",   "WINTER",   "DOWN",     "TOWN",      "STREET",    "ANGEL",        "MAGIC",
    "SHADOW",   "MIDNIGHT", "TRAIN",    "BLUES",     "SONG",      "FREE",         "LITTLE",
    "BIG",      "RED",      "BLACK",    "WHITE",     "GOLD",      "SILVER",       "EYES",
    "HANDS",    "KISS",     "TEARS",    "SMILE",     "LIFE",      "WOMAN",        "MAN",
    "KING",     "QUEEN",    "BROKEN",   "WINGS",     "OCEAN",     "WAVES",        "THUNDER",
    "STORM",    "WIND",     "FEEL",     "TOUCH",     "HOLD",      "STAY",         "GONE",
    "COME",     "TOGETHER", "ALONE",    "YESTERDAY", "TOMORROW",  "MORNING",      "EVENING",
    "PARADISE", "ISLAND",   "DESERT",   "MOUNTAIN",  "VALLEY",    "GARDEN",       "ROSE",
    "MEMORIES", "ECHO",     "SILENCE",  "VOICES",    "HIGHWAY",   "JOURNEY",      "PRAYER",
    "MIRACLE",  "FALLING",  "FLYING",   "BURNING",   "SHINE",     "GLORY",        "HUNGRY",
    "CRAZY",    "JEALOUS",  "RESTLESS", "ELECTRIC",  "VELVET",    "CRYSTAL",      "DIAMOND",
    "EMPTY",    "HOLLOW",   "SECRET",   "STRANGER",  "DANGER",    "FEVER",        "RHYTHM",
    "MELODY",   "HARMONY",  "SYMPHONY", "SERENADE",  "LULLABY",   "BALLAD",       "REQUIEM",
    "NOCTURNE", "CONCERTO", "SONATA",   "PRELUDE",   "FUGUE",     "OVERTURE",     "ADAGIO",
    "ALLEGRO",  "ZEPHYR",   "JUBILEE",  "QUIXOTIC",  "LABYRINTH", "KALEIDOSCOPE", "NEBULA",
    "ODYSSEY",  "PHOENIX",  "VORTEX",   "ZENITH",    "HORIZON",
};

// Artist relies on the order: the first 20 are used as first names, the last 20 as family names.
constexpr std::array<std::string_view, 40> kNames = {
    "JOHN",    "PAUL",   "MARY",  "DAVID",  "PETER",  "SARAH", "JAMES",  "LINDA", "ROBERT", "SUSAN",
    "MICHAEL", "KAREN",  "BILLY", "JOE",    "ELLA",   "NINA",  "MILES",  "FRANK", "DIANA",  "ARETHA",
    "SMITH",   "JONES",  "BROWN", "TAYLOR", "WILSON", "DAVIS", "MILLER", "MOORE", "WHITE",  "CLARK",
    "LEWIS",   "WALKER", "YOUNG", "KING",   "WRIGHT", "HILL",  "GREEN",  "BAKER", "ADAMS",  "NELSON",
};

constexpr std::array<std::string_view, 24> kLabels = {
    "COLUMBIA", "EMI",     "DECCA",     "ATLANTIC", "MOTOWN",  "CAPITOL",
    "RCA",      "POLYDOR", "VIRGIN",    "ISLAND",   "ELEKTRA", "WARNER BROS",
    "MERCURY",  "A&M",     "CHRYSALIS", "GEFFEN",   "SIRE",    "DEUTSCHE GRAMMOPHON",
    "PHILIPS",  "TELARC",  "BLUE NOTE", "IMPULSE",  "STAX",    "CHESS",
};

constexpr std::array<std::string_view, 16> kTypes = {
    "ROCK",   "POP",        "JAZZ",        "CLASSICAL", "BLUES",         "COUNTRY",        "SOUL",   "FOLK",
    "REGGAE", "SOUNDTRACK", "HEAVY METAL", "NEW AGE",   "ROCK AND ROLL", "EASY LISTENING", "GOSPEL", "DANCE",
};

// A SplitMix64 generator: the state only moves on by a fixed step, and the shifts and
// multiplications scatter it into the result. Its own arithmetic rather than a library
// distribution keeps the sequence for a seed the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // In [0, n), the low values more likely.
  size_t Skewed(size_t n) {
    // The top 53 bits divided by 2 to the 53rd give u in [0, 1), exact in a double. Squaring pulls
    // it towards 0: u below 0.5 gives a square below 0.25, so half of the picks fall in the first
    // quarter of a list, for 24 labels the first 6.
    double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return static_cast<size_t>(u * u * static_cast<double>(n));
  }
  // Both ends are included, and low must not exceed high: Between(8, 20) is 8 plus one of 13
  // values.
  size_t Between(size_t low, size_t high) { return low + Below(high - low + 1); }

 private:
  uint64_t state_;
};

// Writes fields by their index into one record inside the image. It owns neither the bytes nor the
// field list, so both must outlive it, and the record must have kRecordLength bytes.
class RecordWriter {
 public:
  // With `blank` the record starts as a live record of blanks; without it
  // only the fields written change, the rest of the record is kept.
  RecordWriter(uint8_t* record, const std::vector<Field>& fields, bool blank = true)
      : record_(record), fields_(fields) {
    // Byte 0 is the deletion flag, where a blank means a live record, so the first field starts at
    // 1.
    size_t offset = 1;
    for (const Field& field : fields_) {
      offsets_.push_back(offset);
      offset += static_cast<size_t>(field.width);
    }
    if (blank) {
      record_[0] = ' ';
      std::memset(record_ + 1, ' ', kRecordLength - 1);
    }
  }
  // Character values are cut to the width and filled with blanks.
  void Text(size_t field, std::string_view value) {
    size_t width = static_cast<size_t>(fields_[field].width);
    // Copies only the value's own characters; the blanks after it are those set by the
    // constructor. In a record opened without blanking, a shorter text would leave the old one's
    // tail.
    std::memcpy(record_ + offsets_[field], value.data(), std::min(width, value.size()));
  }
  // Numeric values are right-aligned with the field's decimals.
  void Number(size_t field, double value) {
    char text[32];
    // Pads on the left to the full width, so an old number is wholly replaced: 3.07 in a field of
    // width 6 with 2 decimals becomes "  3.07". The width must stay below the buffer's 32, and a
    // number too long for the field would lose its last characters.
    std::snprintf(text, sizeof text, "%*.*f", fields_[field].width, fields_[field].decimals, value);
    std::memcpy(record_ + offsets_[field], text, static_cast<size_t>(fields_[field].width));
  }

 private:
  uint8_t* record_;
  const std::vector<Field>& fields_;
  std::vector<size_t> offsets_;
};

// Syllables of the long tail of words and names that no list holds.
constexpr std::array<std::string_view, 48> kSyllables = {
    "BA", "BE", "CA", "CO", "DA", "DE", "DI", "DO", "EL", "EN", "ER", "FA", "GA", "GO", "HA", "HE",
    "IN", "KA", "KO", "LA", "LE", "LI", "LO", "MA", "ME", "MI", "MO", "NA", "NE", "NO", "OR", "PA",
    "PE", "RA", "RE", "RI", "RO", "SA", "SE", "SO", "TA", "TE", "TO", "TH", "VA", "VI", "WA", "ZE",
};

// Two to four syllables of two letters, and an N in one case of three, give 4 to 9 letters and
// millions of different words, so the text does not repeat as a short list would.
std::string RareWord(Random& random) {
  std::string word;
  size_t syllables = random.Between(2, 4);
  for (size_t i = 0; i < syllables; ++i) word += kSyllables[random.Below(kSyllables.size())];
  if (random.Below(3) == 0) word += "N";
  return word;
}

// Common words most of the time, a rare one now and then.
std::string Word(Random& random) {
  if (random.Below(10) < 4) return RareWord(random);
  return std::string(kWords[random.Skewed(kWords.size())]);
}

std::string Words(Random& random, size_t low, size_t high) {
  std::string text;
  size_t count = random.Between(low, high);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += Word(random);
  }
  return text;
}

std::string Artist(Random& random) {
  // The four forms are equally likely; only the two-name form and the band form draw on kNames.
  switch (random.Below(4)) {
    case 0:
      return std::string(kNames[random.Below(20)]) + " " + std::string(kNames[20 + random.Below(20)]);
    case 3:
      return RareWord(random) + " " + RareWord(random);
    case 1:
      return "THE " + Words(random, 1, 2) + "S";
    default:
      return std::string(kNames[20 + random.Below(20)]) + " AND THE " + Words(random, 1, 1) + "S";
  }
}

// Fields 0 to 11 describe the disc; from 12 on they go in pairs, a song's title and then its time.
// The record must start blank, because the pairs after the last song are not written.
void WriteCd(RecordWriter& out, Random& random, size_t number) {
  out.Text(0, Artist(random));
  out.Text(1, Words(random, 1, 4));
  out.Text(2, kLabels[random.Skewed(kLabels.size())]);
  out.Text(3, kTypes[random.Skewed(kTypes.size())]);
  out.Number(4, static_cast<double>(number));
  out.Text(5, std::to_string(random.Between(1955, 2024)));
  size_t songs = random.Between(8, 20);
  out.Number(7, static_cast<double>(songs));
  out.Text(8, random.Below(4) == 0 ? "Y" : "N");
  static constexpr std::array<std::string_view, 3> kFormats = {"DDD", "ADD", "AAD"};
  out.Text(9, kFormats[random.Skewed(3)]);
  char date[16];
  std::snprintf(date, sizeof date, "%02zu/%02zu/%02zu", random.Between(1, 12), random.Between(1, 28),
                random.Between(0, 99));
  out.Text(10, date);
  out.Number(11, static_cast<double>(random.Between(599, 2499)) / 100.0);
  int total_seconds = 0;
  for (size_t slot = 0; slot < songs; ++slot) {
    out.Text(12 + 2 * slot, Words(random, 1, 5));
    int minutes = static_cast<int>(random.Between(1, 9));
    int seconds = static_cast<int>(random.Below(60));
    total_seconds += minutes * 60 + seconds;
    // Times are written as minutes.seconds, not as decimal minutes: 3 minutes 7 seconds is 3.07.
    out.Number(13 + 2 * slot, minutes + seconds / 100.0);
  }
  // Comes last because the total is known only after the songs. It is summed in seconds, since
  // minutes.seconds values cannot be added: 3.45 and 4.30 are 225 + 270 = 495 seconds, written
  // 8.15.
  out.Number(6, total_seconds / 60 + (total_seconds % 60) / 100.0);
}

}  // namespace

// The extra byte is the end-of-file mark, so even a catalogue without CDs takes 3618 bytes.
size_t CatalogueSize(size_t cd_count) { return kHeaderLength + cd_count * kRecordLength + 1; }

std::vector<uint8_t> GenerateCatalogue(size_t cd_count, uint64_t seed) {
  const std::vector<Field>& fields = CatalogueFields();
  // Starting from zeros matters: header bytes not set below stay 0, and a field name shorter than
  // its 11 bytes ends in zeros.
  std::vector<uint8_t> image(CatalogueSize(cd_count), 0);
  image[0] = 0x03;  // dBASE III, no memo
  image[1] = 95;    // last update 1995-06-01: fixed so that runs agree
  image[2] = 6;
  image[3] = 1;
  facilities::Put32(&image[4], static_cast<uint32_t>(cd_count));
  facilities::Put16(&image[8], static_cast<uint32_t>(kHeaderLength));
  facilities::Put16(&image[10], static_cast<uint32_t>(kRecordLength));
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* descriptor = &image[kHeaderSize + i * kDescriptorSize];
    std::memcpy(descriptor, fields[i].name.data(), fields[i].name.size());
    descriptor[11] = static_cast<uint8_t>(fields[i].type);
    descriptor[16] = static_cast<uint8_t>(fields[i].width);
    descriptor[17] = static_cast<uint8_t>(fields[i].decimals);
  }
  // Closes the descriptor list; a dBASE reader finds the end of the fields by this byte.
  image[kHeaderLength - 1] = 0x0D;
  Random random(seed);
  for (size_t n = 0; n < cd_count; ++n) {
    RecordWriter out(&image[kHeaderLength + n * kRecordLength], fields);
    // Numbers run from 1 in record order, so each is unique until ScrambleCatalogNumbers is used.
    WriteCd(out, random, n + 1);
  }
  image.back() = 0x1A;
  return image;
}

void ScrambleCatalogNumbers(std::vector<uint8_t>& image, uint64_t seed) {
  const std::vector<Field>& fields = CatalogueFields();
  // Undoes CatalogueSize, so the image must be a whole one as GenerateCatalogue returns it.
  const size_t count = (image.size() - kHeaderLength - 1) / kRecordLength;
  Random random(seed);
  for (size_t n = 0; n < count; ++n) {
    RecordWriter out(&image[kHeaderLength + n * kRecordLength], fields, /*blank=*/false);
    // Each number is drawn on its own, so some can occur twice and others not at all. Blanking is
    // off above to keep the rest of the CD.
    out.Number(4, static_cast<double>(random.Between(1, count)));
  }
}

}  // namespace bench
