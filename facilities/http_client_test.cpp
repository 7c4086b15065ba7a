/*
 * Checks the HTTP client at three levels. The address and User-Agent rules are tested as plain
 * functions, the libcurl transport against a local server that records what it receives, and the
 * pacing against an in-memory transport driven by a hand-moved clock. With that clock the waits of
 * the polite client can be compared to the exact millisecond and take no real time. The last test
 * joins the real transport and the real clock, and so allows a margin.
 */
#include "facilities/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "facilities/http_client_testing.h"
#include "facilities/http_test_server_testing.h"
#include "facilities/version.h"

namespace facilities {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;

TEST(UserAgentTest, NamesTheProgramItsVersionAndAContact) {
  EXPECT_THAT(UserAgent("me@example.org"),
              ::testing::MatchesRegex("DISCOTEL/[0-9]+\\.[0-9]+ \\( me@example.org \\)"));
  // The version is the build's, not a copy of it.
  EXPECT_EQ(UserAgent(), "DISCOTEL/" + std::string(kVersion) + " ( discotel@users.noreply.github.com )");
  // An unset setting and an empty one must lead to the same default contact.
  EXPECT_EQ(ContactFrom(nullptr), ContactFrom(""));
  EXPECT_EQ(ContactFrom("ops@example.org"), "ops@example.org");
  EXPECT_THAT(UserAgent(ContactFrom(nullptr)), HasSubstr("( " + ContactFrom(nullptr) + " )"));
}

TEST(HttpClientTest, OnlyHttpAndHttpsAddressesAreFetched) {
  struct Case {
    const char* url;
    bool web;
  };
  // The refused cases fail for different reasons: a scheme with nothing after it, a scheme
  // followed by an empty host, another scheme, and no scheme at all.
  const Case cases[] = {{"http://127.0.0.1:8080/ws/2", true},
                        {"https://musicbrainz.org/ws/2", true},
                        {"http://", false},
                        {"https:///path", false},
                        {"file:///etc/passwd", false},
                        {"ftp://example.org/", false},
                        {"HTTP-ish", false},
                        {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
  // Get turns the address down before it opens libcurl, so this part needs neither the library nor
  // a server.
  auto client = NewCurlHttpClient({});
  auto answer = client->Get("file:///etc/passwd");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.status().kind(), Status::Kind::kInvalidInput);
}

TEST(HttpClientTest, DefaultsAreTenSecondsAndABoundedBody) {
  HttpOptions options;
  EXPECT_EQ(options.timeout, milliseconds(10'000));
  // The limit is held to a range, 1 MiB to 16 MiB, so the default of 4 MiB can be tuned without
  // touching the test.
  EXPECT_GE(options.max_body, size_t{1} << 20);
  EXPECT_LE(options.max_body, size_t{16} << 20);
}

// Gives each test its own local server, and a client whose time-out and body limit the test can
// tighten.
class CurlTest : public ::testing::Test {
 protected:
  std::unique_ptr<HttpClient> Client(milliseconds timeout = milliseconds(5000),
                                     size_t max_body = kDefaultMaxBody) {
    return NewCurlHttpClient({timeout, max_body, UserAgent("test@example.org")});
  }
  testing::LocalHttpServer server_;
};

TEST_F(CurlTest, GivesStatusAndBodyAndSendsTheUserAgent) {
  server_.Serve("/ws/2/release?query=x&fmt=json", 200, "{\"releases\":[]}");
  auto client = Client();
  auto answer = client->Get(server_.base() + "/ws/2/release?query=x&fmt=json");
  ASSERT_TRUE(answer.ok()) << answer.status().ToString();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "{\"releases\":[]}");
  auto missing = client->Get(server_.base() + "/ws/2/discid/none");
  // A 404 is still an answer: the call succeeds and the caller has to look at the status.
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.requests()[0].user_agent, UserAgent("test@example.org"));
}

TEST_F(CurlTest, ASlowAnswerTimesOutWithAClearMessage) {
  server_.ServeAfter("/slow", milliseconds(3000), "{}");
  auto start = std::chrono::steady_clock::now();
  auto answer = Client(milliseconds(300))->Get(server_.base() + "/slow");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.status().message(), "no answer from " + server_.base().substr(7) + " within 300 ms");
  // The limit lies below the server's delay of 3000 ms, so the call must have given up and not
  // waited for the answer. It leaves ample room above the 300 ms for a slow machine.
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

TEST_F(CurlTest, AHundredMegabyteBodyIsRefusedWithoutBeingRead) {
  const uint64_t hundred_mb = uint64_t{100} << 20;
  server_.ServeGenerated("/huge", hundred_mb, true);
  server_.ServeGenerated("/huge-unannounced", hundred_mb, false);
  // The limit of 1 << 20 is the 1048576 bytes named in the message. libcurl's own size check and
  // the count in KeepBody both end in that same message.
  auto client = Client(milliseconds(5000), 1 << 20);
  for (const char* target : {"/huge", "/huge-unannounced"}) {
    auto answer = client->Get(server_.base() + target);
    ASSERT_FALSE(answer.ok()) << target;
    EXPECT_THAT(answer.status().message(), HasSubstr("is larger than 1048576 bytes")) << target;
  }
}

TEST_F(CurlTest, RedirectsAreFollowedOnlyToWebAddresses) {
  // For a 302 the text given to the server is the address to go to.
  server_.Serve("/moved", 302, server_.base() + "/here");
  server_.Serve("/here", 200, "{\"ok\":1}");
  server_.Serve("/to-file", 302, "file:///etc/passwd");
  auto client = Client();
  auto moved = client->Get(server_.base() + "/moved");
  ASSERT_TRUE(moved.ok()) << moved.status().ToString();
  EXPECT_EQ(moved->body, "{\"ok\":1}");
  // The first address is a proper web address, so the refusal can only come from the redirect step
  // inside libcurl.
  auto to_file = client->Get(server_.base() + "/to-file");
  ASSERT_FALSE(to_file.ok());
  EXPECT_THAT(to_file.status().message(), HasSubstr("not http or https"));
}

TEST(PoliteHttpClientTest, RequestsAreAtLeastASecondApart) {
  testing::ManualTicker ticker;
  testing::MemoryHttpClient transport(&ticker);
  transport.Answer("http://h/a", 200, "a");
  PoliteHttpClient client(transport, ticker);
  ASSERT_TRUE(client.Get("http://h/a").ok());
  // The second request comes 300 ms after the first started, so the client sleeps the remaining
  // 700 ms and starts it at 1000 ms.
  ticker.Advance(milliseconds(300));  // the caller's own work counts toward the second
  ASSERT_TRUE(client.Get("http://h/a").ok());
  ticker.Advance(milliseconds(2500));  // a long pause needs no wait
  ASSERT_TRUE(client.Get("http://h/a").ok());
  ASSERT_EQ(transport.times.size(), 3u);
  EXPECT_EQ(transport.times[1] - transport.times[0], milliseconds(1000));
  EXPECT_EQ(transport.times[2] - transport.times[1], milliseconds(2500));
  // One sleep in all: the first request had nothing to wait for, and the third came after the
  // spacing had passed.
  EXPECT_EQ(ticker.sleeps, std::vector<milliseconds>{milliseconds(700)});
}

TEST(PoliteHttpClientTest, A503IsRetriedWithGrowingPausesAndThenGivenUp) {
  testing::ManualTicker ticker;
  testing::MemoryHttpClient transport(&ticker);
  // Answers for one address are given out in the order they were added, and the last one repeats:
  // the single 503 for /busy serves all four tries below.
  transport.Answer("http://h/busy-once", 503, "");
  transport.Answer("http://h/busy-once", 200, "done");
  transport.Answer("http://h/busy", 503, "");
  PoliteHttpClient client(transport, ticker);
  auto once = client.Get("http://h/busy-once");
  ASSERT_TRUE(once.ok());
  EXPECT_EQ(once->body, "done");
  // The count covers tries and not calls: one 503 and one 200 for a single Get.
  EXPECT_EQ(client.requests_sent(), 2);

  ticker.Advance(milliseconds(5000));
  // Emptied so that the indexes below count from the first try of this lookup.
  transport.times.clear();
  auto busy = client.Get("http://h/busy");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.status().message(),
            "the web service at h is busy (503) and stayed so over 4 tries; try again later");
  ASSERT_EQ(transport.times.size(), 4u);
  // Four tries have three pauses between them, each twice the one before. The last 503 is reported
  // at once, with no further pause.
  EXPECT_EQ(transport.times[1] - transport.times[0], milliseconds(1000));
  EXPECT_EQ(transport.times[2] - transport.times[1], milliseconds(2000));
  EXPECT_EQ(transport.times[3] - transport.times[2], milliseconds(4000));
}

TEST(PoliteHttpClientTest, OtherAnswersAndFailuresAreNotRetried) {
  testing::ManualTicker ticker;
  testing::MemoryHttpClient transport(&ticker);
  transport.Fail("http://h/down", Status::IoError("no answer from h"));
  PoliteHttpClient client(transport, ticker);
  auto missing = client.Get("http://h/missing");
  // An address without a prepared answer gives a 404, which the polite client passes on as it is.
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(client.Get("http://h/down").ok());
  // One request for each of the two calls: neither the 404 nor the transport's error led to a
  // second try.
  EXPECT_EQ(client.requests_sent(), 2);
}

// Measured for real: a sequence of lookups over the network stack, on the
// host's clock, never faster than one a second.
TEST_F(CurlTest, ASequenceOfRequestsIsPacedOnTheRealClock) {
  server_.Serve("/r", 200, "{}");
  auto transport = Client();
  auto ticker = NewSteadyTicker();
  PoliteHttpClient client(*transport, *ticker);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Get(server_.base() + "/r").ok());
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Three requests have two gaps of at least 1000 ms; the first one does not wait.
  EXPECT_GE(elapsed, milliseconds(2000));
  auto requests = server_.requests();
  // The server's own arrival times are compared as well, so a request sent too early would show
  // even if the total time were long enough.
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 1; i < requests.size(); ++i) {
    // Arrival times at the server carry the connection's jitter.
    EXPECT_GE(requests[i].at - requests[i - 1].at, milliseconds(950)) << i;
  }
}

}  // namespace
}  // namespace facilities
