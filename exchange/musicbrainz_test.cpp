/*
 * Tests the path from a lookup key to a stored CD in stages: building the request address, reading
 * the JSON answer into candidates, and turning a candidate or a disc's table of contents into
 * catalogue fields. The first stages need no network, as they work on saved answers or JSON built
 * in place. One test then appends the fields to a real CD table, and the last two run whole
 * lookups against a local HTTP server through the polite client. Results are asserted ok before
 * they are dereferenced wherever a failure would otherwise be read as a value.
 */
#include "exchange/musicbrainz.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "exchange/exchange_testing.h"
#include "facilities/http_client_testing.h"
#include "facilities/http_test_server_testing.h"

namespace exchange {
namespace {

using facilities::Status;
using facilities::Value;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

// Read in binary so that the UTF-8 and control bytes of an answer reach the parser unchanged. A
// file that cannot be opened yields an empty string, which fails the test under the file's name,
// though the test goes on.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(DISCOTEL_SOURCE_DIR) + "/exchange/testdata/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// The width counts bytes, which equals characters in CP437 but not in UTF-8, so expected text must
// be given in CP437. Text longer than the width is cut.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The value of `name` among the fields, which must be there once.
Value FieldValue(const CdFields& fields, const std::string& name) {
  // Counts through the whole list instead of stopping at the first match, so that a field appended
  // twice is caught as well as one left out.
  int seen = 0;
  Value value;
  for (const auto& [field, v] : fields) {
    if (field == name) {
      ++seen;
      value = v;
    }
  }
  EXPECT_EQ(seen, 1) << name;
  return value;
}

// std::get throws when the value holds another type, so a number stored where text belongs fails
// the test too.
std::string TextField(const CdFields& fields, const std::string& name) {
  return std::get<std::string>(FieldValue(fields, name));
}
double NumberField(const CdFields& fields, const std::string& name) {
  return std::get<double>(FieldValue(fields, name));
}

TEST(MusicBrainzAddressTest, TheBaseIsASettingWithTheServiceAsDefault) {
  EXPECT_EQ(*MusicBrainzBase(nullptr), "https://musicbrainz.org/ws/2");
  EXPECT_EQ(*MusicBrainzBase(""), "https://musicbrainz.org/ws/2");
  // The trailing slash must go, because the request builders put their own slash after the base.
  EXPECT_EQ(*MusicBrainzBase("http://127.0.0.1:5000/ws/2/"), "http://127.0.0.1:5000/ws/2");
  auto bad = MusicBrainzBase("file:///tmp/mirror");
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.status().message(), HasSubstr("DISCOTEL_MUSICBRAINZ is not an http or https address"));
}

// The disc ID and release requests ask for recordings, which bring the songs; the searches do not,
// so their answers need a second fetch.
TEST(MusicBrainzAddressTest, RequestsAreBuiltAndBadKeysRefused) {
  const std::string base = "http://mb/ws/2";
  EXPECT_EQ(
      *DiscIdUrl(base, "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"),
      "http://mb/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-?inc=artist-credits+labels+recordings&fmt=json");
  EXPECT_EQ(*BarcodeSearchUrl(base, "5012345678900"),
            "http://mb/ws/2/release?query=barcode:5012345678900&fmt=json");
  EXPECT_EQ(*ReleaseUrl(base, "2b3c4d5e-0000-4000-8000-00000000000b"),
            "http://mb/ws/2/release/"
            "2b3c4d5e-0000-4000-8000-00000000000b?inc=artist-credits+labels+recordings&fmt=json");
  // Quotes and backslashes are escaped inside the phrase, and the whole
  // query is percent-encoded, so neither Lucene nor the address can be
  // broken out of.
  EXPECT_EQ(LucenePhrase(R"(say "hi" \o/)"), R"("say \"hi\" \\o/")");
  // The decoded query is artist:"AC/DC" AND release:"Back \"In\" Black&x=1". With & and = encoded
  // as %26 and %3D, x=1 stays part of the title and does not become a parameter of its own.
  EXPECT_EQ(
      *ReleaseSearchUrl(base, "AC/DC", "Back \"In\" Black&x=1"),
      "http://mb/ws/2/release?query=artist%3A%22AC%2FDC%22%20AND%20release%3A%22Back%20%5C%22In%5C%22%20"
      "Black%26x%3D1%22&fmt=json");
  // An empty artist drops its whole term and the AND with it; an empty phrase would otherwise be
  // searched for.
  EXPECT_EQ(*ReleaseSearchUrl(base, "", "Only"),
            "http://mb/ws/2/release?query=release%3A%22Only%22&fmt=json");

  // In turn: letters O in place of zeros, a blank inside, 7 digits (one too few), 15 digits (one
  // too many), nothing at all, and a hexadecimal prefix.
  const char* bad_barcodes[] = {"50123456789OO", "5012 3456", "1234567", "123456789012345", "", "0x12345678"};
  for (const char* barcode : bad_barcodes) {
    auto url = BarcodeSearchUrl(base, barcode);
    ASSERT_FALSE(url.ok()) << barcode;
    EXPECT_THAT(url.status().message(), HasSubstr("not a barcode")) << barcode;
  }
  // Without its final dash the ID has 27 characters, one short.
  EXPECT_FALSE(DiscIdUrl(base, "49HHV7Eb8UKF3aQiNmu1GR8vKTY").ok());
  // This one has exactly 28 characters, so only the check of the characters themselves, here the
  // slashes, can refuse it.
  EXPECT_FALSE(DiscIdUrl(base, "49HHV7Eb8UKF3aQiNmu1GR8v/../").ok());
  EXPECT_FALSE(ReleaseUrl(base, "../../admin").ok());
  // A blank artist counts as no artist, and with no title either there is nothing to search for.
  EXPECT_FALSE(ReleaseSearchUrl(base, " ", "").ok());
}

TEST(MusicBrainzAnswerTest, ADiscIdLookupGivesItsReleasesWithTheirSongs) {
  auto candidates = ParseDiscIdAnswer(Fixture("discid.json"));
  ASSERT_TRUE(candidates.ok()) << candidates.status().ToString();
  ASSERT_EQ(candidates->size(), 1u);
  const Candidate& c = (*candidates)[0];
  EXPECT_EQ(c.id, "0f9e1a41-4ad8-4a5b-9a5c-2d1e4b8c7a10");
  EXPECT_EQ(c.artist, "Björk Example & The Test Band");
  EXPECT_EQ(c.title, "Łódź Nights");
  EXPECT_EQ(c.year, "1992");
  EXPECT_EQ(c.label, "Virgin");
  EXPECT_EQ(c.catalog_number, "CDV 2683");
  EXPECT_EQ(c.country, "GB");
  EXPECT_EQ(c.format, "CD");
  EXPECT_EQ(c.songs, 6);
  // The total is kept in exact milliseconds, 1270825 here; rounding to seconds happens only when
  // the CD fields are made.
  EXPECT_EQ(c.total_ms, 202840 + 226013 + 190373 + 224293 + 227666 + 199640);
  ASSERT_EQ(c.media.size(), 1u);
  ASSERT_EQ(c.media[0].tracks.size(), 6u);
  // Control characters (a bell, a C1 code) become blanks.
  EXPECT_EQ(c.media[0].tracks[1].title, "Bell  Song ");
  // A track without its own title and length takes its recording's.
  EXPECT_EQ(c.media[0].tracks[3].title, "From The Recording");
  EXPECT_EQ(c.media[0].tracks[3].length_ms, 224293);
}

TEST(MusicBrainzAnswerTest, SearchesListReleasesWithoutTheirSongs) {
  auto by_barcode = ParseSearchAnswer(Fixture("barcode_search.json"));
  ASSERT_TRUE(by_barcode.ok()) << by_barcode.status().ToString();
  ASSERT_EQ(by_barcode->size(), 2u);
  const Candidate& first = (*by_barcode)[0];
  EXPECT_EQ(first.artist, "Björk Example & The Test Band");
  // The songs are counted although no tracks are listed, while the total time stays unknown
  // because it needs the length of each track.
  EXPECT_EQ(first.songs, 6);
  EXPECT_EQ(first.total_ms, -1);
  const Candidate& second = (*by_barcode)[1];
  EXPECT_EQ(second.year, "2003");
  EXPECT_EQ(second.country, "XE");
  EXPECT_EQ(second.label, "Remasters Ltd");
  EXPECT_EQ(second.catalog_number, "");  // null in the answer
  // Discs of different formats are joined with a plus sign; discs of the same format are counted
  // instead, as in the 2xCD below.
  EXPECT_EQ(second.format, "CD+DVD-Video");
  EXPECT_EQ(second.songs, 8);

  auto by_name = ParseSearchAnswer(Fixture("release_search.json"));
  ASSERT_TRUE(by_name.ok());
  ASSERT_EQ(by_name->size(), 1u);
  EXPECT_EQ((*by_name)[0].title, "Songs \"In Quotes\"");
  EXPECT_EQ((*by_name)[0].year, "1988");
  EXPECT_EQ((*by_name)[0].format, "2xCD");
  EXPECT_EQ((*by_name)[0].songs, 5);
}

// Damage to the answer as a whole gives Corrupt, while a single member of the wrong type or size
// is emptied or cut and the rest is kept.
TEST(MusicBrainzAnswerTest, HostileAnswersAreRefusedOrTamed) {
  struct Case {
    std::string json;
    const char* reason;
  };
  // The case of 33 brackets is one past the limit of 32. Its outermost value is an array, so the
  // reason "nests deeper" also shows that depth is checked before the shape. The last case holds
  // bytes that are not valid UTF-8, in a member the parser has no use for.
  const Case cases[] = {
      {"{\"releases\": [", "is not JSON"},
      {"<html>Service Unavailable</html>", "is not JSON"},
      {"[1, 2]", "is not a JSON object"},
      {"{\"count\": 0}", "has no list of releases"},
      {"{\"releases\": " + std::string(100000, '[') + std::string(100000, ']') + "}", "nests deeper than 32"},
      {std::string(kMaxAnswerDepth + 1, '[') + std::string(kMaxAnswerDepth + 1, ']'), "nests deeper"},
      {"{\"releases\": [], \"x\": \"\xff\xfe\"}", "is not JSON"},
  };
  for (const Case& c : cases) {
    auto answer = ParseSearchAnswer(c.json);
    // Only the first 40 bytes are printed on failure, as one of the cases is 200000 brackets long.
    ASSERT_FALSE(answer.ok()) << c.json.substr(0, 40);
    EXPECT_EQ(answer.status().kind(), Status::Kind::kCorrupt);
    EXPECT_THAT(answer.status().message(), HasSubstr(c.reason)) << c.json.substr(0, 40);
  }
  // Brackets inside strings do not count toward the depth.
  auto quoted = ParseSearchAnswer("{\"releases\": [{\"title\": \"" + std::string(1000, '[') + "\"}]}");
  ASSERT_TRUE(quoted.ok()) << quoted.status().ToString();

  // A megabyte of title, and wrong types where text and numbers belong.
  nlohmann::json huge = {{"releases",
                          {{{"title", std::string(1 << 20, 'A') + "é"},
                            {"artist-credit", "not a list"},
                            {"date", 1992},
                            {"media", {{{"tracks", {{{"title", 7}, {"length", "long"}}}}}}}}}}};
  auto tamed = ParseSearchAnswer(huge.dump());
  ASSERT_TRUE(tamed.ok()) << tamed.status().ToString();
  const Candidate& c = (*tamed)[0];
  // The title is cut at 1024 bytes, long before the two-byte é at its end.
  EXPECT_EQ(c.title, std::string(kMaxAnswerText, 'A'));
  EXPECT_EQ(c.artist, "");
  // The date is the number 1992, not text, so it gives no year.
  EXPECT_EQ(c.year, "");
  ASSERT_EQ(c.media.at(0).tracks.size(), 1u);
  EXPECT_EQ(c.media[0].tracks[0].title, "");
  EXPECT_EQ(c.media[0].tracks[0].length_ms, -1);
  // One track of unknown length makes the whole total unknown; counting it as zero would give a
  // total that looks right but is too short.
  EXPECT_EQ(c.total_ms, -1);
}

// Medium 0 takes the whole release, and 17 becomes its CATALOG number.
TEST(CdFieldsTest, ACandidateIsStoredAsTheFormStoresIt) {
  auto candidates = ParseDiscIdAnswer(Fixture("discid.json"));
  ASSERT_TRUE(candidates.ok());
  auto fields = CdFieldsOf((*candidates)[0], 0, 17);
  ASSERT_TRUE(fields.ok()) << fields.status().ToString();
  // Upper case in CP437: Ö is 0x99, É 0x90; ó (0xA2) has no capital there
  // and stays; Ł, ź and Ż are not in CP437 and are stored in their closest
  // forms, as the keyboard types them.
  EXPECT_EQ(TextField(*fields, "ARTIST"), Padded("BJ\x99RK EXAMPLE & THE TEST BAND", 40));
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // joined, \xA2 and the D of DZ would be read as one escape.
  EXPECT_EQ(TextField(*fields, "TITLE"), Padded("L\xA2"
                                                "DZ NIGHTS",
                                                40));
  EXPECT_EQ(TextField(*fields, "LABEL"), Padded("VIRGIN", 40));
  // Four characters fill the field, so there is no padding to expect.
  EXPECT_EQ(TextField(*fields, "RELEASE"), "1992");
  EXPECT_EQ(NumberField(*fields, "CATALOG"), 17);
  EXPECT_EQ(NumberField(*fields, "NO_OF_TRAK"), 6);
  // TYPE and PRICE get blank and zero values, and FORMAT stays blank even though the candidate's
  // own format is "CD".
  EXPECT_EQ(TextField(*fields, "TYPE"), Padded("", 20));
  EXPECT_EQ(TextField(*fields, "FORMAT"), Padded("", 3));
  EXPECT_EQ(NumberField(*fields, "PRICE"), 0);
  // The fifth title is exactly 40 characters, the width of the field, so Padded adds nothing to
  // it. The blank left at the end of the second title by a control character merges with the
  // padding.
  const char* songs[] = {"OPENING",
                         "BELL  SONG",
                         "CAF\x90 ZUBR",
                         "FROM THE RECORDING",
                         "A TITLE WELL BEYOND THE FORTY CHARACTERS",
                         "CLOSING"};
  // 202.840 s is 3:23; 226.013 s 3:46; 190.373 s 3:10; 224.293 s 3:44;
  // 227.666 s 3:48; 199.640 s 3:20.
  const double times[] = {3.23, 3.46, 3.10, 3.44, 3.48, 3.20};
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(TextField(*fields, "SONG" + std::to_string(k)), Padded(songs[k - 1], 40)) << k;
    EXPECT_DOUBLE_EQ(NumberField(*fields, "MINSEC" + std::to_string(k)), times[k - 1]) << k;
  }
  // The total of the rounded times, as the form adds them: 1271 s.
  EXPECT_DOUBLE_EQ(NumberField(*fields, "LENGTH"), 21.11);
  // Fields are made only for the songs there are; the table test below shows what a later song
  // reads as.
  for (const auto& [name, value] : *fields) EXPECT_NE(name, "SONG7");
}

TEST(CdFieldsTest, TimesRoundToTheNearestSecondAndTheTotalAddsThemUp) {
  auto release = ParseReleaseAnswer(Fixture("release.json"));
  ASSERT_TRUE(release.ok()) << release.status().ToString();
  EXPECT_EQ(release->format, "2xCD");
  auto fields = CdFieldsOf(*release, 0, 1);
  ASSERT_TRUE(fields.ok()) << fields.status().ToString();
  // 59.499 s, 59.500 s, an hour, 1 s, 61 s.
  const double times[] = {0.59, 1.00, 60.00, 0.01, 1.01};
  // 59.499 s stays at 59 s, but 59.500 s rounds to 60 s and must carry into the minutes as 1.00,
  // not 0.60. An hour is 60 minutes, with no separate hours.
  for (int k = 1; k <= 5; ++k)
    EXPECT_DOUBLE_EQ(NumberField(*fields, "MINSEC" + std::to_string(k)), times[k - 1]) << k;
  // 59 + 60 + 3600 + 1 + 61 seconds are 3781, or 63 minutes and 1 second.
  EXPECT_DOUBLE_EQ(NumberField(*fields, "LENGTH"), 63.01);
  EXPECT_EQ(TextField(*fields, "RELEASE"), "1988");

  // A disc taken alone numbers its songs from 1 again, so the fourth song of the release becomes
  // SONG1. Its length is 1 + 61 = 62 seconds, stored as 1.02.
  auto second = CdFieldsOf(*release, 2, 1);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(NumberField(*second, "NO_OF_TRAK"), 2);
  EXPECT_EQ(TextField(*second, "SONG1"), Padded("FOUR", 40));
  EXPECT_DOUBLE_EQ(NumberField(*second, "LENGTH"), 1.02);

  // A search answer has no songs to store.
  auto searched = ParseSearchAnswer(Fixture("release_search.json"));
  ASSERT_TRUE(searched.ok());
  auto without_songs = CdFieldsOf((*searched)[0], 0, 1);
  ASSERT_FALSE(without_songs.ok());
  EXPECT_THAT(without_songs.status().message(), HasSubstr("fetch the release"));
}

// A box set of three discs of 20 songs, shaped as a release fetch.
std::string BoxSet() {
  // Titles carry disc and song number, and song t lasts 180 + t seconds, so a song taken from the
  // wrong disc or place shows up in the fields. Only disc 2 has a title.
  nlohmann::json media = nlohmann::json::array();
  for (int disc = 1; disc <= 3; ++disc) {
    nlohmann::json tracks = nlohmann::json::array();
    for (int t = 1; t <= 20; ++t) {
      tracks.push_back({{"position", t},
                        {"title", "Song " + std::to_string(disc) + "." + std::to_string(t)},
                        {"length", 180000 + t * 1000}});
    }
    media.push_back({{"position", disc},
                     {"title", disc == 2 ? "Live" : ""},
                     {"format", "CD"},
                     {"track-count", 20},
                     {"tracks", tracks}});
  }
  nlohmann::json release = {{"id", "3c4d5e6f-0000-4000-8000-00000000000c"},
                            {"title", "The Box"},
                            {"artist-credit", {{{"name", "Many"}}}},
                            {"media", media}};
  return release.dump();
}

TEST(CdFieldsTest, ABoxSetIsRefusedWithItsDiscsAndOneDiscIsAccepted) {
  auto box = ParseReleaseAnswer(BoxSet());
  ASSERT_TRUE(box.ok()) << box.status().ToString();
  EXPECT_EQ(box->songs, 60);
  EXPECT_EQ(box->format, "3xCD");
  auto whole = CdFieldsOf(*box, 0, 1);
  ASSERT_FALSE(whole.ok());
  // The message is compared whole because it is what tells the user which disc numbers can be
  // chosen; a disc's title is added only where it has one.
  EXPECT_EQ(whole.status().message(),
            "the release has 60 songs, more than the 50 a CD holds; add one disc alone: disc 1 (20 songs), "
            "disc 2 (20 songs, \"Live\"), disc 3 (20 songs)");
  auto disc2 = CdFieldsOf(*box, 2, 5);
  ASSERT_TRUE(disc2.ok()) << disc2.status().ToString();
  EXPECT_EQ(NumberField(*disc2, "NO_OF_TRAK"), 20);
  EXPECT_EQ(TextField(*disc2, "SONG20"), Padded("SONG 2.20", 40));
  // Song 20 lasts 180 + 20 = 200 seconds, which is 3:20.
  EXPECT_DOUBLE_EQ(NumberField(*disc2, "MINSEC20"), 3.20);
  // The position just past the last disc is refused, and the answer lists the valid ones.
  auto disc4 = CdFieldsOf(*box, 4, 5);
  ASSERT_FALSE(disc4.ok());
  EXPECT_THAT(disc4.status().message(), HasSubstr("no disc 4; its discs: disc 1 (20 songs)"));
}

TEST(CdFieldsTest, TheTableOfContentsAloneGivesExactTimesAndAnEmptyRecord) {
  // First track 1, last track 3, lead-out at 45584, then the three start offsets. A song's length
  // is the distance to the next offset, and for the last song to the lead-out: 45584 - 22842 =
  // 22742 sectors, at 75 sectors a second.
  auto toc = facilities::ParseTocText("1 3 45584 150 22767 22842");
  ASSERT_TRUE(toc.ok());
  auto fields = CdFieldsOfToc(*toc, 9);
  ASSERT_TRUE(fields.ok()) << fields.status().ToString();
  // The artist comes without padding, unlike the blank titles, which are filled to their width.
  EXPECT_EQ(TextField(*fields, "ARTIST"), "EMPTY RECORD");
  EXPECT_EQ(TextField(*fields, "TITLE"), Padded("", 40));
  EXPECT_EQ(TextField(*fields, "RELEASE"), "    ");
  EXPECT_EQ(NumberField(*fields, "NO_OF_TRAK"), 3);
  // 22617 sectors are 301.56 s: 5:02; 75 sectors 0:01; 22742 sectors 5:03.
  const double times[] = {5.02, 0.01, 5.03};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(TextField(*fields, "SONG" + std::to_string(k)), Padded("", 40));
    EXPECT_DOUBLE_EQ(NumberField(*fields, "MINSEC" + std::to_string(k)), times[k - 1]);
  }
  // The rounded times add up to 302 + 1 + 303 = 606 seconds, 10 minutes and 6 seconds.
  EXPECT_DOUBLE_EQ(NumberField(*fields, "LENGTH"), 10.06);
  // Sixty songs of 1000 sectors each, the lead-out closing the last one. That is more than the 50
  // a CD record holds.
  facilities::DiscToc long_disc;
  long_disc.last = 60;
  long_disc.leadout = 60 * 1000 + 150;
  for (int t = 0; t < 60; ++t) long_disc.offsets.push_back(150 + t * 1000);
  EXPECT_FALSE(CdFieldsOfToc(long_disc, 1).ok());
}

// The fields go into the catalogue table as they are: every name is one of
// its fields and every value fits.
using CdFieldsTableTest = testing::ExchangeTest;
TEST_F(CdFieldsTableTest, TheFieldsAppendToTheCatalogue) {
  auto release = ParseDiscIdAnswer(Fixture("discid.json"));
  ASSERT_TRUE(release.ok());
  auto fields = CdFieldsOf((*release)[0], 0, 17);
  ASSERT_TRUE(fields.ok());
  store::DbfTable table(*fs_, clock_);
  ASSERT_OK(table.Open("CD"));
  ASSERT_OK(table.AppendRecord(*fields));
  EXPECT_EQ(std::get<std::string>(*table.Get("SONG3")), Padded("CAF\x90 ZUBR", 40));
  // Compared exactly, so the number read back from the table must be the very double that 21.11
  // stands for.
  EXPECT_EQ(std::get<double>(*table.Get("LENGTH")), 21.11);
  // The release has six songs and no MINSEC7 was appended; the table reads such a field as zero.
  EXPECT_EQ(std::get<double>(*table.Get("MINSEC7")), 0);
}

class MusicBrainzServerTest : public ::testing::Test {
 protected:
  // The 400 ms limit and the cap of 1 << 20 bytes are kept small so that the slow and the
  // oversized answers below fail quickly.
  MusicBrainzServerTest()
      : transport_(facilities::NewCurlHttpClient(
            {milliseconds(400), 1 << 20, facilities::UserAgent("t@example.org")})),
        ticker_(facilities::NewSteadyTicker()),
        // Paced in tens of milliseconds here; the real spacing is measured
        // in facilities/http_client_test.cpp.
        polite_(*transport_, *ticker_, {milliseconds(10), 3, milliseconds(20)}),
        mb_(polite_, server_.base() + "/ws/2") {}

  // The order of these members matters. Each is built from those above it, and since MusicBrainz
  // holds its client by reference, polite_ must be declared before mb_ to be destroyed after it.
  facilities::testing::LocalHttpServer server_;
  std::unique_ptr<facilities::HttpClient> transport_;
  std::unique_ptr<facilities::Ticker> ticker_;
  facilities::PoliteHttpClient polite_;
  MusicBrainz mb_;
};

TEST_F(MusicBrainzServerTest, LookupsAndSearchesReadTheServedAnswers) {
  // The served paths are spelled out with their query, so a lookup that builds its address
  // differently does not find its answer.
  server_.Serve("/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-?inc=artist-credits+labels+recordings&fmt=json",
                200, Fixture("discid.json"));
  server_.Serve("/ws/2/release?query=barcode:5012345678900&fmt=json", 200, Fixture("barcode_search.json"));
  server_.Serve("/ws/2/release?query=artist%3A%22AC%2FDC%20Tribute%22%20AND%20release%3A%22Songs%22&fmt=json",
                200, Fixture("release_search.json"));
  server_.Serve(
      "/ws/2/release/2b3c4d5e-0000-4000-8000-00000000000b?inc=artist-credits+labels+recordings&fmt=json", 200,
      Fixture("release.json"));
  auto disc = mb_.LookUpDiscId("49HHV7Eb8UKF3aQiNmu1GR8vKTY-");
  ASSERT_TRUE(disc.ok()) << disc.status().ToString();
  EXPECT_EQ(disc->at(0).title, "Łódź Nights");
  auto barcode = mb_.SearchBarcode("5012345678900");
  ASSERT_TRUE(barcode.ok()) << barcode.status().ToString();
  EXPECT_EQ(barcode->size(), 2u);
  auto named = mb_.SearchRelease("AC/DC Tribute", "Songs");
  ASSERT_TRUE(named.ok()) << named.status().ToString();
  // The usual two steps: a search gives the id, and fetching that id gives the songs. The id in
  // the search fixture must therefore be the one served above.
  auto whole = mb_.FetchRelease(named->at(0).id);
  ASSERT_TRUE(whole.ok()) << whole.status().ToString();
  EXPECT_EQ(whole->songs, 5);
  EXPECT_EQ(whole->total_ms, 59499 + 59500 + 3600000 + 1000 + 61000);
  // Each request must carry the user agent given to the transport, whichever lookup sent it.
  for (const auto& request : server_.requests())
    EXPECT_EQ(request.user_agent, facilities::UserAgent("t@example.org"));
}

TEST_F(MusicBrainzServerTest, FailuresAreReportedAndABarcodeWithLettersSendsNothing) {
  const std::string busy = "/ws/2/release?query=barcode:11111111&fmt=json";
  // The same address is served twice, first busy and then with an answer. The lookup succeeds with
  // two requests counted, so the retry happens below MusicBrainz, and its caller sees nothing of
  // the 503.
  server_.Serve(busy, 503, "");
  server_.Serve(busy, 200, Fixture("barcode_search.json"));
  auto after_503 = mb_.SearchBarcode("11111111");
  ASSERT_TRUE(after_503.ok()) << after_503.status().ToString();
  EXPECT_EQ(server_.requests().size(), 2u);

  // A well-formed ID that the server has no answer for, so the request is sent and the failure
  // comes from the server's side.
  auto missing = mb_.LookUpDiscId("AAAAAAAAAAAAAAAAAAAAAAAAAAA-");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().kind(), Status::Kind::kNotFound);
  EXPECT_EQ(missing.status().message(), "no release found for disc ID AAAAAAAAAAAAAAAAAAAAAAAAAAA-");

  // A successful answer with an empty list is reported as NotFound too, so callers need not check
  // for an empty vector.
  server_.Serve("/ws/2/release?query=barcode:22222222&fmt=json", 200, "{\"count\":0,\"releases\":[]}");
  auto none = mb_.SearchBarcode("22222222");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.status().kind(), Status::Kind::kNotFound);

  // The answer stops in the middle of a release, and nothing of the part received is returned.
  server_.Serve("/ws/2/release?query=barcode:33333333&fmt=json", 200, "{\"releases\": [{\"title\": ");
  auto malformed = mb_.SearchBarcode("33333333");
  ASSERT_FALSE(malformed.ok());
  EXPECT_THAT(malformed.status().message(), HasSubstr("not JSON"));

  // The answer would come after 3000 ms, far past the 400 ms the client waits.
  server_.ServeAfter("/ws/2/release?query=barcode:44444444&fmt=json", milliseconds(3000), "{}");
  auto slow = mb_.SearchBarcode("44444444");
  ASSERT_FALSE(slow.ok());
  EXPECT_THAT(slow.status().message(), HasSubstr("within 400 ms"));

  // A hundred times the cap of 1 << 20 bytes.
  server_.ServeGenerated("/ws/2/release?query=barcode:55555555&fmt=json", uint64_t{100} << 20);
  auto huge = mb_.SearchBarcode("55555555");
  ASSERT_FALSE(huge.ok());
  EXPECT_THAT(huge.status().message(), HasSubstr("larger than"));

  // Counted after the lookups above, so that an unchanged number proves the refused barcode never
  // reached the server. It has 13 characters, a valid length, and only its letters are wrong.
  const size_t sent = server_.requests().size();
  auto letters = mb_.SearchBarcode("50123456789AB");
  ASSERT_FALSE(letters.ok());
  EXPECT_EQ(letters.status().kind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(server_.requests().size(), sent);
}

}  // namespace
}  // namespace exchange
