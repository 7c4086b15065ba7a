// HTTP GET for the web service lookups. A client fetches one address and
// hands back the status and the body; nothing here is used unless a lookup
// is asked for, so a catalogue run never touches the network.
//
// Two layers: the transport (libcurl, or an in-memory twin for tests) and
// a polite client above any transport that keeps the web service's rules:
// at most one request a second, a 503 answer retried after a growing pause
// (a bounded number of times). The transport keeps the rest: http and
// https only (redirects too), a time-out per request, a bound on the body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "facilities/status.h"

namespace facilities {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A request time-out of 10 s, and a body of at most 4 MB: a page of
// releases is a few hundred kilobytes.
inline constexpr std::chrono::milliseconds kDefaultHttpTimeout{10'000};
inline constexpr size_t kDefaultMaxBody = 4 * 1024 * 1024;

struct HttpOptions {
  std::chrono::milliseconds timeout = kDefaultHttpTimeout;
  size_t max_body = kDefaultMaxBody;
  std::string user_agent;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The answer to a GET of `url`, whatever its status. IoError when no
  // answer came (no connection, the time-out, a body over the bound),
  // InvalidInput for an address that is not http or https.
  virtual Result<HttpResponse> Get(const std::string& url) = 0;
};

// The contact the User-Agent names when DISCOTEL_CONTACT gives none: an
// address that reaches no one's mailbox but is not a local name, as the web
// service asks; a user who looks up often sets their own.
inline constexpr std::string_view kDefaultContact = "discotel@users.noreply.github.com";

// The User-Agent the web service asks for: the program, its version and a
// contact, "DISCOTEL/3.10 ( discotel@users.noreply.github.com )". `contact`
// empty gives kDefaultContact.
std::string UserAgent(std::string_view contact = {});

// The contact named in the User-Agent: the setting DISCOTEL_CONTACT when it
// is given (`setting` is its value, or nothing), else kDefaultContact.
std::string ContactFrom(const char* setting);

// True for an address that starts with http:// or https:// and names a host.
bool IsWebAddress(std::string_view url);

// The libcurl transport.
std::unique_ptr<HttpClient> NewCurlHttpClient(HttpOptions options);

// Monotonic time for pacing requests: the host's steady clock, or a clock
// that tests move on by hand.
class Ticker {
 public:
  virtual ~Ticker() = default;
  virtual std::chrono::milliseconds Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};
std::unique_ptr<Ticker> NewSteadyTicker();

struct PoliteOptions {
  // The least time from the start of one request to the start of the next.
  std::chrono::milliseconds spacing{1000};
  // Tries of a request answered 503, the first included; the pause before
  // try k+1 is first_backoff * 2^(k-1), and never less than the spacing.
  int tries = 4;
  std::chrono::milliseconds first_backoff{1000};
};

// Keeps the web service's rules above `transport`. Both must outlive it.
class PoliteHttpClient final : public HttpClient {
 public:
  PoliteHttpClient(HttpClient& transport, Ticker& ticker, PoliteOptions options = {})
      : transport_(transport), ticker_(ticker), options_(options) {}
  // A 503 on the last try is an IoError that says how often it was asked.
  Result<HttpResponse> Get(const std::string& url) override;
  int requests_sent() const { return requests_sent_; }

 private:
  Result<HttpResponse> Send(const std::string& url);

  HttpClient& transport_;
  Ticker& ticker_;
  PoliteOptions options_;
  std::optional<std::chrono::milliseconds> last_start_;
  int requests_sent_ = 0;
};

}  // namespace facilities
