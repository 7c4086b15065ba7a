// discotel lookup against a web service of the test's own on 127.0.0.1,
// serving answers shaped as the MusicBrainz web service documents them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/catalogue_files.h"
#include "app/exchange_command.h"
#include "app/usage.h"
#include "facilities/clock_testing.h"
#include "facilities/http_client.h"
#include "facilities/http_test_server_testing.h"
#include "facilities/status_testing.h"
#include "store/catalogue_testing.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

// The worked example's disc: six tracks, disc ID 49HHV7Eb8UKF3aQiNmu1GR8vKTY-.
constexpr char kToc[] = "1 6 95462 150 15363 32314 46592 63414 80489";
constexpr char kDiscTarget[] =
    "/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-?inc=artist-credits+labels+recordings&fmt=json";
constexpr char kBarcodeTarget[] = "/ws/2/release?query=barcode:5012345678900&fmt=json";

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(DISCOTEL_SOURCE_DIR) + "/exchange/testdata/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// A disc ID answer of one release whose discs have the given numbers of
// songs, each song 3:00.
std::string BoxSet(const std::vector<int>& discs) {
  json media = json::array();
  for (size_t d = 0; d < discs.size(); ++d) {
    json tracks = json::array();
    for (int t = 1; t <= discs[d]; ++t) {
      tracks.push_back({{"position", t},
                        {"title", "Song " + std::to_string(d + 1) + "." + std::to_string(t)},
                        {"length", 180000}});
    }
    media.push_back({{"position", d + 1},
                     {"title", "Volume " + std::to_string(d + 1)},
                     {"format", "CD"},
                     {"track-count", discs[d]},
                     {"tracks", tracks}});
  }
  json release = {{"id", "0f9e1a41-4ad8-4a5b-9a5c-2d1e4b8c7a11"},
                  {"title", "The Box"},
                  {"artist-credit", json::array({{{"name", "Boxed"}}})},
                  {"media", media}};
  return json({{"releases", json::array({release})}}).dump();
}

class LookupCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "/lookup_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    files_ = facilities::NewPosixFileSystem(dir_);
    ::setenv("DISCOTEL_MUSICBRAINZ", (server_.base() + "/ws/2").c_str(), 1);
    ::setenv("DISCOTEL_CONTACT", "lookup-test@example.org", 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A catalogue at rest: CD.CMP with two CDs, the last (in record order)
  // numbered 5 though an earlier one has 9.
  void MakeArchive() {
    store::testing::TestCatalogue catalogue(*files_);
    catalogue.Create();
    catalogue.AddCd("ABBA", "GOLD", {{"WATERLOO", 2.45}}, 9);
    catalogue.AddCd("CREAM", "WHEELS OF FIRE", {}, 5);
    facilities::testing::FixedClock clock;
    ASSERT_OK(CompressTable(*files_, clock));
    ASSERT_OK(files_->Remove("CD.DBF"));
  }

  std::map<std::string, std::string> Folder() {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      out[entry.path().filename().string()] = bytes.str();
    }
    return out;
  }

  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.begin(), {"lookup", "-C", dir_});
    return RunExchangeCommand(args, out_, err_);
  }

  // The catalogue's CDs, as the export gives them.
  json Cds() {
    std::ostringstream out, err;
    EXPECT_EQ(RunExchangeCommand({"export", "-C", dir_, "--format", "json", "--order", "catalog"}, out, err),
              kExitOk)
        << err.str();
    return json::parse(out.str());
  }
  // The CD numbered `catalog`, which must be there once.
  json Cd(int catalog) {
    json found;
    int seen = 0;
    for (const json& cd : Cds()) {
      if (cd["CATALOG"] == catalog) {
        found = cd;
        ++seen;
      }
    }
    EXPECT_EQ(seen, 1) << catalog;
    return found;
  }

  facilities::testing::LocalHttpServer server_;
  std::string dir_;
  std::unique_ptr<facilities::FileSystem> files_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(LookupCommandTest, TheCandidatesAreListedNumberedWithoutTouchingTheFolder) {
  MakeArchive();
  const auto before = Folder();
  server_.Serve(kDiscTarget, 200, Fixture("discid.json"));
  server_.Serve(kBarcodeTarget, 200, Fixture("barcode_search.json"));

  ASSERT_EQ(Run({"--toc", kToc}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(),
            "disc ID 49HHV7Eb8UKF3aQiNmu1GR8vKTY- (6 tracks)\n"
            "1. Björk Example & The Test Band: Łódź Nights\n"
            "   1992, Virgin CDV 2683, GB, CD, 6 songs, 21:11\n");

  ASSERT_EQ(Run({"--barcode", "5012345678900"}), kExitOk) << err_.str();
  EXPECT_THAT(out_.str(), ::testing::StartsWith("1. "));
  EXPECT_THAT(out_.str(), HasSubstr("\n2. "));
  EXPECT_EQ(Folder(), before);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].user_agent, facilities::UserAgent("lookup-test@example.org"));
}

TEST_F(LookupCommandTest, AddStoresTheCandidateAsTheRecordFormWould) {
  MakeArchive();
  server_.Serve(kDiscTarget, 200, Fixture("discid.json"));
  ASSERT_EQ(Run({"--toc", kToc, "--add", "1"}), kExitOk) << err_.str();
  // The last record in record order is numbered 5: the form proposes 6.
  EXPECT_EQ(out_.str(), "added CD 6: BJÖRK EXAMPLE & THE TEST BAND: LóDZ NIGHTS, 6 songs, 21.11\n");

  ASSERT_EQ(Cds().size(), 3u);
  const json cd = Cd(6);
  // Upper case as the form makes it; Ł and ź are not in the table's code
  // page and are stored in their closest forms, ó has no capital there and
  // stays.
  EXPECT_EQ(cd["ARTIST"], "BJÖRK EXAMPLE & THE TEST BAND");
  EXPECT_EQ(cd["TITLE"], "LóDZ NIGHTS");
  EXPECT_EQ(cd["LABEL"], "VIRGIN");
  EXPECT_EQ(cd["RELEASE"], "1992");
  EXPECT_EQ(cd["NO_OF_TRAK"], 6);
  EXPECT_EQ(cd["LENGTH"], json({{"time", "21:11"}, {"seconds", 1271}}));
  EXPECT_EQ(cd["TYPE"], "");
  EXPECT_EQ(cd["PRICE"], 0.0);
  // The export gives each time as m:ss with its seconds.
  const json songs = json::array(
      {{{"title", "OPENING"}, {"time", "3:23"}, {"seconds", 203}},
       {{"title", "BELL  SONG"}, {"time", "3:46"}, {"seconds", 226}},  // control characters as blanks
       {{"title", "CAFÉ ZUBR"}, {"time", "3:10"}, {"seconds", 190}},
       {{"title", "FROM THE RECORDING"}, {"time", "3:44"}, {"seconds", 224}},
       {{"title", "A TITLE WELL BEYOND THE FORTY CHARACTERS"}, {"time", "3:48"}, {"seconds", 228}},
       {{"title", "CLOSING"}, {"time", "3:20"}, {"seconds", 200}}});
  EXPECT_EQ(cd["songs"], songs);
  // CD_ART is there again, with the rest of the index files.
  EXPECT_TRUE(Folder().count("CD_ART.NTX"));
}

TEST_F(LookupCommandTest, ASearchedReleaseIsFetchedWholeBeforeItIsAdded) {
  server_.Serve("/ws/2/release?query=artist%3A%22AC%2FDC%20Tribute%22%20AND%20release%3A%22Songs%22&fmt=json",
                200, Fixture("release_search.json"));
  server_.Serve(
      "/ws/2/release/2b3c4d5e-0000-4000-8000-00000000000b?inc=artist-credits+labels+recordings&fmt=json", 200,
      Fixture("release.json"));
  fs::copy_file(std::string(DISCOTEL_SOURCE_DIR) + "/data/FIELDS.DBF", dir_ + "/FIELDS.DBF");
  ASSERT_EQ(Run({"--artist", "AC/DC Tribute", "--title", "Songs", "--add", "1"}), kExitOk) << err_.str();
  json cds = Cds();
  ASSERT_EQ(cds.size(), 1u);
  // A new catalogue starts at 1.
  EXPECT_EQ(cds[0]["CATALOG"], 1);
  EXPECT_EQ(cds[0]["NO_OF_TRAK"], 5);
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(LookupCommandTest, ABoxSetIsRefusedNamingItsDiscsAndOneDiscIsAdded) {
  MakeArchive();
  const auto before = Folder();
  server_.Serve(kDiscTarget, 200, BoxSet({20, 20, 20}));
  EXPECT_EQ(Run({"--toc", kToc, "--add", "1"}), kExitDataKept);
  EXPECT_THAT(err_.str(), HasSubstr("60 songs"));
  EXPECT_THAT(err_.str(),
              HasSubstr("disc 1 (20 songs, \"Volume 1\"), disc 2 (20 songs, \"Volume 2\"), disc 3"));
  EXPECT_THAT(err_.str(), HasSubstr("Nothing was added."));
  EXPECT_EQ(Folder(), before);

  ASSERT_EQ(Run({"--toc", kToc, "--add", "1", "--medium", "2"}), kExitOk) << err_.str();
  ASSERT_EQ(Cds().size(), 3u);
  const json cd = Cd(6);
  EXPECT_EQ(cd["NO_OF_TRAK"], 20);
  EXPECT_EQ(cd["songs"][0]["title"], "SONG 2.1");
  EXPECT_EQ(cd["LENGTH"], json({{"time", "60:00"}, {"seconds", 3600}}));
}

TEST_F(LookupCommandTest, A503IsRetriedAndTheAnswerAdded) {
  MakeArchive();
  server_.Serve(kDiscTarget, 503, "");
  server_.Serve(kDiscTarget, 200, Fixture("discid.json"));
  ASSERT_EQ(Run({"--toc", kToc, "--add", "1"}), kExitOk) << err_.str();
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(Cds().size(), 3u);
}

// Each failure of the web service ends the lookup with a clear message,
// and the folder is as it was to the byte.
TEST_F(LookupCommandTest, AFailedLookupAddsNothingAndSaysWhy) {
  MakeArchive();
  const auto before = Folder();
  struct Case {
    std::string name;
    std::function<void(facilities::testing::LocalHttpServer&)> serve;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"404", [](auto&) {}, kExitNoRelease, "no release found for disc ID 49HHV7Eb8UKF3aQiNmu1GR8vKTY-"},
      {"no releases", [](auto& s) { s.Serve(kDiscTarget, 200, R"({"releases": []})"); }, kExitNoRelease,
       "no release found"},
      {"malformed", [](auto& s) { s.Serve(kDiscTarget, 200, R"({"releases": [{"title": )"); }, kExitDataKept,
       "not JSON"},
      {"nested",
       [](auto& s) { s.Serve(kDiscTarget, 200, std::string(100000, '[') + std::string(100000, ']')); },
       kExitDataKept, "nests deeper"},
      {"100 MB", [](auto& s) { s.ServeGenerated(kDiscTarget, uint64_t{100} << 20); }, kExitDataKept,
       "larger than"},
      {"busy", [](auto& s) { s.Serve(kDiscTarget, 503, ""); }, kExitDataKept, "busy (503)"},
      {"500", [](auto& s) { s.Serve(kDiscTarget, 500, "oops"); }, kExitDataKept, "answered 500"},
  };
  for (const Case& c : cases) {
    facilities::testing::LocalHttpServer server;
    ::setenv("DISCOTEL_MUSICBRAINZ", (server.base() + "/ws/2").c_str(), 1);
    c.serve(server);
    EXPECT_EQ(Run({"--toc", kToc, "--add", "1"}), c.status) << c.name << ": " << err_.str();
    EXPECT_THAT(err_.str(), HasSubstr(c.message)) << c.name;
    EXPECT_THAT(err_.str(), HasSubstr("Nothing was added.")) << c.name;
    EXPECT_EQ(out_.str(), "") << c.name;
    EXPECT_EQ(Folder(), before) << c.name;
  }
}

TEST_F(LookupCommandTest, ASilentServiceTimesOutAfterTenSeconds) {
  MakeArchive();
  const auto before = Folder();
  server_.ServeAfter(kDiscTarget, milliseconds(15000), Fixture("discid.json"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"--toc", kToc, "--add", "1"}), kExitDataKept);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_THAT(err_.str(), HasSubstr("no answer from 127.0.0.1:"));
  EXPECT_THAT(err_.str(), HasSubstr("within 10 s"));
  EXPECT_GE(waited, milliseconds(9900));
  EXPECT_LT(waited, milliseconds(14000));
  EXPECT_EQ(Folder(), before);
}

TEST_F(LookupCommandTest, HostileTextIsCutAndCleanedBeforeItIsStored) {
  MakeArchive();
  json release = json::parse(BoxSet({1}));
  release["releases"][0]["title"] = std::string(1 << 20, 'x');
  release["releases"][0]["media"][0]["tracks"][0]["title"] = "Line\nbreak\x1b[2J\tand\x7f bell\x07";
  server_.Serve(kDiscTarget, 200, release.dump());
  ASSERT_EQ(Run({"--toc", kToc, "--add", "1"}), kExitOk) << err_.str();
  const json cd = Cd(6);
  EXPECT_EQ(cd["TITLE"], std::string(40, 'X'));
  EXPECT_EQ(cd["songs"][0]["title"], "LINE BREAK [2J AND  BELL");
}

// The lookups of one run keep a second between requests, one lookup after
// another included.
TEST_F(LookupCommandTest, RequestsAreASecondApartOverASequenceOfLookups) {
  server_.Serve(kDiscTarget, 200, Fixture("discid.json"));
  server_.Serve(kBarcodeTarget, 200, Fixture("barcode_search.json"));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run({"--toc", kToc}), kExitOk) << err_.str();
    ASSERT_EQ(Run({"--barcode", "5012345678900"}), kExitOk) << err_.str();
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (size_t i = 1; i < requests.size(); ++i) {
    // Measured where the server receives them: each arrives a little after
    // its start, by as much as connecting takes, which on a loaded machine
    // (or under the sanitizers) varies by tens of milliseconds from one
    // request to the next. Requests not spaced at all arrive together.
    EXPECT_GE(requests[i].at - requests[i - 1].at, milliseconds(900)) << i;
  }
}

TEST_F(LookupCommandTest, OfflineTheTableOfContentsAloneGivesTheSongsAndTheirTimes) {
  MakeArchive();
  // Tracks of 22617 sectors (301.56 s, 5:02), 22233 (296.44 s, 4:56) and
  // 22950 (306 s, 5:06).
  ASSERT_EQ(Run({"--toc", "1 3 67950 150 22767 45000", "--offline", "--add"}), kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "added CD 6: EMPTY RECORD, 3 songs, 15.04\n");
  ASSERT_EQ(Cds().size(), 3u);
  const json cd = Cd(6);
  EXPECT_EQ(cd["ARTIST"], "EMPTY RECORD");
  EXPECT_EQ(cd["TITLE"], "");
  EXPECT_EQ(cd["NO_OF_TRAK"], 3);
  EXPECT_EQ(cd["LENGTH"], json({{"time", "15:04"}, {"seconds", 904}}));
  const json songs = json::array({{{"title", ""}, {"time", "5:02"}, {"seconds", 302}},
                                  {{"title", ""}, {"time", "4:56"}, {"seconds", 296}},
                                  {{"title", ""}, {"time", "5:06"}, {"seconds", 306}}});
  EXPECT_EQ(cd["songs"], songs);
  EXPECT_TRUE(server_.requests().empty());
}

// Command lines that cannot be used: nothing is asked of the network and
// nothing in the folder changes.
TEST_F(LookupCommandTest, BadInputIsRefusedBeforeAnyRequest) {
  MakeArchive();
  const auto before = Folder();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--toc", "1 0 95462", "--add", "1"}, "track"},
      {{"--toc", "1 3 95462 150 40000 30000"}, "order"},
      {{"--toc", "1 2 30000 150 40000"}, "lead-out"},
      {{"--toc", "one two three"}, ""},
      {{"--barcode", "50123456789AB"}, "not a barcode"},
      {{"--barcode", "123"}, "8 to 14 digits"},
      {{}, "needs one of"},
      {{"--toc", kToc, "--barcode", "5012345678900"}, "needs one of"},
      {{"--toc", kToc, "--add", "x"}, "--add takes the number"},
      {{"--toc", kToc, "--add", "0"}, "--add takes the number"},
      {{"--toc", kToc, "--medium", "2"}, "--medium goes with --add"},
      {{"--toc", kToc, "--offline"}, "--offline goes with --add"},
      {{"--barcode", "5012345678900", "--offline", "--add"}, "--offline goes with --add"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), kExitUsage) << ::testing::PrintToString(c.args) << err_.str();
    EXPECT_THAT(err_.str(), HasSubstr(c.message)) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(Folder(), before);
}

TEST_F(LookupCommandTest, NoCatalogueToAddToIsAFailureBeforeAnyRequest) {
  // No CD.CMP, no CD.DBF, and no FIELDS.DBF here or beside the test.
  server_.Serve(kDiscTarget, 200, Fixture("discid.json"));
  fs::create_directories(dir_ + "/CD.CMP");  // a folder where the archive should be
  EXPECT_EQ(Run({"--toc", kToc, "--add", "1"}), kExitDataKept);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace app
