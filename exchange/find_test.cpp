// Finding CDs by words: which records match a query, in which fields, with
// which songs, letter case and accents ignored on both sides.
#include "exchange/find.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "exchange/exchange_testing.h"
#include "store/format/trim.h"

namespace exchange {
namespace {

struct Found {
  uint32_t recno;
  std::vector<int> songs;
  bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << "{" << f.recno << ":";
  for (int slot : f.songs) *os << " " << slot;
  *os << "}";
}

class FindTest : public testing::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    // In record order 1..7; the fifth is marked deleted.
    catalogue_.AddRecord({{"ARTIST", "ABBA"},
                          {"TITLE", "GOLD"},
                          {"LABEL", "POLAR"},
                          {"TYPE", "POP"},
                          {"RELEASE", "1992"},
                          {"FORMAT", "CD"},
                          {"CATALOG", 3.0},
                          {"NO_OF_TRAK", 2.0},
                          {"SONG1", "WATERLOO"},
                          {"MINSEC1", 2.45},
                          {"SONG2", "DANCING QUEEN"},
                          {"MINSEC2", 3.51}});
    // A title left in slot 3, past the CD's two songs.
    catalogue_.AddRecord({{"ARTIST", "BJ\x99RK"},
                          {"TITLE", "DEBUT"},
                          {"LABEL", "ONE LITTLE INDIAN"},
                          {"TYPE", "POP"},
                          {"RELEASE", "1993"},
                          {"CATALOG", 12.0},
                          {"NO_OF_TRAK", 2.0},
                          {"SONG1", "HUMAN BEHAVIOUR"},
                          {"SONG2", "VENUS AS A BOY"},
                          {"SONG3", "HIDDEN TRACK"}});
    // DVOŘÁK as the table holds it: ř in its closest form, á as itself.
    catalogue_.AddRecord({{"ARTIST", "DVOR\xA0K"},
                          {"TITLE", "NEW WORLD SYMPHONY"},
                          {"LABEL", "SUPRAPHON"},
                          {"TYPE", "CLASSICAL"},
                          {"FORMAT", "LP"},
                          {"CATALOG", 7.0},
                          {"NO_OF_TRAK", 1.0},
                          {"SONG1", "LARGO"}});
    catalogue_.AddRecord({{"ARTIST", "QUEEN"},
                          {"TITLE", "A NIGHT AT THE OPERA (1975)"},
                          {"LABEL", "EMI"},
                          {"TYPE", "ROCK"},
                          {"CATALOG", 20.0},
                          {"NO_OF_TRAK", 2.0},
                          {"SONG1", "BOHEMIAN RHAPSODY"},
                          {"SONG2", "LOVE OF MY LIFE"}});
    catalogue_.AddRecord({{"ARTIST", "ABBA"}, {"TITLE", "DELETED ALBUM"}, {"CATALOG", 4.0}});
    // Characters the code page has no form for, held as "?".
    catalogue_.AddRecord({{"ARTIST", "RYUICHI SAKAMOTO"}, {"TITLE", "????"}, {"CATALOG", 30.0}});
    // Ł held in its closest form.
    catalogue_.AddRecord({{"ARTIST", "LUKASZ"}, {"TITLE", "PIANO"}, {"CATALOG", 31.0}});
    store::DbfTable table(*fs_, clock_);
    ASSERT_OK(table.Open("CD"));
    ASSERT_OK(table.Goto(5));
    ASSERT_OK(table.MarkDeleted());
  }

  // The CDs `query` finds in CD.DBF, its bytes fed in pieces that end
  // inside the header and inside records.
  std::vector<Found> Find(const FindQuery& query, size_t* live = nullptr) {
    std::vector<Found> found;
    RecordFinder finder(query, [&found](const FoundRecord& record, std::span<const uint8_t> bytes) {
      EXPECT_EQ(bytes.size(), 2431u);
      found.push_back({record.recno, record.songs});
      return facilities::Status::Ok();
    });
    auto file = fs_->ReadAll("CD.DBF");
    EXPECT_OK(file.status());
    std::span<const uint8_t> rest(*file);
    while (!rest.empty()) {
      const size_t piece = std::min<size_t>(rest.size(), 1000);
      EXPECT_OK(finder.Feed(rest.first(piece)));
      rest = rest.subspan(piece);
    }
    EXPECT_OK(finder.Finish());
    if (live != nullptr) *live = finder.live();
    return found;
  }
};

TEST_F(FindTest, EveryWordInAnyFieldOrSongOfTheCd) {
  struct Case {
    std::vector<std::string> words;
    unsigned fields;
    std::vector<Found> found;
  };
  const unsigned any = kFindAny;
  const Case cases[] = {
      {{"gold"}, any, {{1, {}}}},
      {{"old"}, any, {{1, {}}}},                    // part of a word
      {{"abba", "waterloo"}, any, {{1, {1}}}},      // each word in a field of its own
      {{"waterloo", "queen"}, any, {{1, {1, 2}}}},  // each song that holds a word
      {{"abba", "debut"}, any, {}},                 // every word, not any
      {{"queen"}, any, {{1, {2}}, {4, {}}}},
      {{"queen"}, kFindArtist, {{4, {}}}},
      {{"queen"}, kFindSongs, {{1, {2}}}},
      {{"night"}, kFindTitle, {{4, {}}}},
      {{"night"}, kFindArtist, {}},
      {{"polar"}, kFindLabel, {{1, {}}}},
      {{"polar"}, kFindTitle | kFindArtist, {}},
      {{"gold"}, kFindTitle | kFindArtist, {{1, {}}}},
      {{"classical"}, kFindType, {{3, {}}}},
      {{"1993"}, any, {{2, {}}}},  // RELEASE
      {{"lp"}, any, {{3, {}}}},    // FORMAT
      {{"1993"}, kFindLabel | kFindType | kFindSongs, {}},
      {{"hidden"}, any, {}},  // a slot past NO_OF_TRAK is no song
      {{"deleted"}, any, {}},
      // Plain text, never a pattern.
      {{"opera (19"}, any, {{4, {}}}},
      {{"a.*b"}, any, {}},
      {{"[a-z]"}, any, {}},
      // A phrase given as one word keeps its blank.
      {{"love of"}, any, {{4, {2}}}},
      {{"love  of"}, any, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words) + " fields " + std::to_string(c.fields));
    EXPECT_EQ(Find({c.words, c.fields, std::nullopt}), c.found);
  }
}

TEST_F(FindTest, CaseAndAccentsCountOnNeitherSide) {
  struct Case {
    std::string word;
    uint32_t recno;
  };
  const Case cases[] = {
      {"bjork", 2},
      {"BJÖRK", 2},
      {"Björk", 2},
      {"bjÖrk", 2},
      {"dvorak", 3},
      {"DVOŘÁK", 3},
      {"Dvořák", 3},
      {"DVORAK", 3},
      // Letters the code page lacks, held in their closest form or as "?".
      {"Łukasz", 7},
      {"lukasz", 7},
      {"坂本龍一", 6},
      // A combining accent typed after its letter.
      {"bjo\xcc\x88rk", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Find({{c.word}, kFindArtist | kFindTitle, std::nullopt}), (std::vector<Found>{{c.recno, {}}}));
  }
}

TEST_F(FindTest, CatalogNumbersAloneOrWithWords) {
  struct Case {
    double first, last;
    std::vector<std::string> words;
    std::vector<uint32_t> recnos;
  };
  const Case cases[] = {
      {7, 7, {}, {3}},          {3, 12, {}, {1, 2, 3}},    {4, 6, {}, {}},  // 4 is the deleted CD
      {3, 12, {"pop"}, {1, 2}}, {0, 1e10, {"piano"}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    std::vector<uint32_t> recnos;
    for (const Found& f : Find({c.words, kFindAny, CatalogRange{c.first, c.last}})) recnos.push_back(f.recno);
    EXPECT_EQ(recnos, c.recnos);
  }
}

TEST_F(FindTest, ManyWordsAndWordsOfNothing) {
  size_t live = 0;
  EXPECT_EQ(Find({std::vector<std::string>(10000, "abba"), kFindAny, std::nullopt}, &live),
            (std::vector<Found>{{1, {}}}));
  EXPECT_EQ(live, 6u);
  std::vector<std::string> distinct;
  for (int i = 0; i < 10000; ++i) distinct.push_back("w" + std::to_string(i));
  EXPECT_TRUE(Find({distinct, kFindAny, std::nullopt}).empty());
  // Control characters count as blanks, as in the table's text.
  EXPECT_EQ(Find({{"love\tof"}, kFindSongs, std::nullopt}), (std::vector<Found>{{4, {2}}}));

  struct Refused {
    std::vector<std::string> words;
    std::string message;
  };
  const Refused refused[] = {
      {{""}, "the word is empty"},
      {{"abba", " \t "}, "word 2 holds nothing but blanks"},
      {{"bj\xf6rk"}, "the word is not UTF-8 text"},  // Latin-1, not UTF-8
      {{"ok", "\xc3"}, "word 2 is not UTF-8 text"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    facilities::Status s = CheckQuery({r.words, kFindAny, std::nullopt});
    EXPECT_EQ(s.kind(), facilities::Status::Kind::kInvalidInput);
    EXPECT_EQ(s.message().rfind(r.message, 0), 0u) << s.message();
    RecordFinder finder({r.words, kFindAny, std::nullopt}, [](const FoundRecord&, std::span<const uint8_t>) {
      return facilities::Status::Ok();
    });
    auto file = fs_->ReadAll("CD.DBF");
    ASSERT_OK(file.status());
    EXPECT_EQ(finder.Feed(*file).kind(), facilities::Status::Kind::kInvalidInput);
  }
}

TEST_F(FindTest, FoundRecordsReadBackFromMemoryOrAScratchFileWithoutAName) {
  // The scratch files go into a temporary folder of this test's own.
  const std::filesystem::path temporary =
      ::testing::TempDir() + "/find_scratch_" + std::to_string(::getpid());
  std::filesystem::remove_all(temporary);
  std::filesystem::create_directories(temporary);
  const char* had = std::getenv("TMPDIR");
  const std::string before = had != nullptr ? had : "";
  ::setenv("TMPDIR", temporary.c_str(), 1);
  auto files_in_temporary = [&] {
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary))
      files += entry.is_directory() ? 0 : 1;
    return files;
  };
  struct Case {
    size_t held;
    bool spilled;
  };
  // Six CDs found, of 2,431 bytes each after a header of 3,617: all held,
  // spilled from the third, spilled from the first.
  for (const Case& c : {Case{FoundTable::kHeld, false}, Case{9000, true}, Case{0, true}}) {
    SCOPED_TRACE(c.held);
    {
      FoundTable found(c.held);
      facilities::Status added;
      RecordFinder finder({{"o"}, kFindAny, std::nullopt},
                          [&](const FoundRecord& record, std::span<const uint8_t> bytes) {
                            added = found.Add(finder.header_bytes(), record, bytes);
                            return added;
                          });
      auto file = fs_->ReadAll("CD.DBF");
      ASSERT_OK(file.status());
      ASSERT_OK(finder.Feed(*file));
      ASSERT_OK(finder.Finish());
      ASSERT_OK(added);
      ASSERT_OK(found.Open(finder.header_bytes()));
      EXPECT_EQ(found.spilled(), c.spilled);
      EXPECT_EQ(files_in_temporary(), 0u);
      // Every live CD holds an "o" (the deleted one is not found), in the
      // order found, with the songs that hold one.
      store::DbfTable& table = found.table();
      ASSERT_EQ(table.RecCount(), 6u);
      const std::vector<std::string> artists = {"ABBA",  "BJ\x99RK",         "DVOR\xA0K",
                                                "QUEEN", "RYUICHI SAKAMOTO", "LUKASZ"};
      const std::vector<std::vector<int>> songs = {{1}, {1, 2}, {1}, {1, 2}, {}, {}};
      for (uint32_t recno = 1; recno <= 6; ++recno) {
        ASSERT_OK(table.Goto(recno));
        auto artist = table.Get("ARTIST");
        ASSERT_OK(artist.status());
        EXPECT_EQ(std::string(store::TrimRight(std::get<std::string>(*artist))), artists[recno - 1]);
        EXPECT_EQ(found.Found(recno).songs, songs[recno - 1]) << recno;
      }
    }
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
  }
  if (had != nullptr) {
    ::setenv("TMPDIR", before.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  std::filesystem::remove_all(temporary);
}

}  // namespace
}  // namespace exchange
