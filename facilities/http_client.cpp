/*
 * Fetches web pages through a libcurl that is loaded at run time, and paces the requests.
 * CurlHttpClient::Get checks the address, gets the library from OpenCurl, runs one transfer with
 * KeepBody collecting the answer, and turns each kind of failure into a message that names the
 * host. PoliteHttpClient sits above any transport: its Get loops over 503 answers, and every try
 * goes through Send, which waits out the spacing and records the start time that both of them
 * reckon from. That start time and the request count are plain members without a lock.
 */
#include "facilities/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <thread>

#include "facilities/shared_library.h"
#include "facilities/version.h"

namespace facilities {
namespace {

// The host part of an address, for messages: "musicbrainz.org".
std::string HostOf(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// Whole seconds are shown as such and the rest in milliseconds: 10000 gives "10 s", 1500 gives
// "1500 ms".
std::string Seconds(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
  return std::to_string(ms.count()) + " ms";
}

// Lives on the stack of one Get and is filled by KeepBody during the transfer.
struct Body {
  std::string text;
  size_t limit = 0;
  bool too_big = false;
};

size_t KeepBody(char* data, size_t size, size_t count, void* user) {
  Body& body = *static_cast<Body*>(user);
  size_t n = size * count;
  // The check comes before the append, so the text never grows past the limit; a body of exactly
  // the limit is accepted.
  if (body.text.size() + n > body.limit) {
    // Returning less than was given stops the transfer: nothing more is
    // read or held.
    body.too_big = true;
    return 0;
  }
  body.text.append(data, n);
  return n;
}

// The functions of libcurl that a request calls.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
};

// libcurl, opened and set up by the first request of the run.
const Result<Curl>& OpenCurl() {
  // A function-local static is initialised once, even with several threads calling. A failure is
  // kept as well: later requests get the same error without another attempt to load the library.
  static const Result<Curl> curl = []() -> Result<Curl> {
    Curl f{};
    DISCOTEL_RETURN_IF_ERROR(OpenSharedLibrary(
        {DISCOTEL_CURL_SONAME, DISCOTEL_CURL_PACKAGE, "the web lookups"},
        {LibraryEntry("curl_global_init", f.global_init), LibraryEntry("curl_easy_init", f.easy_init),
         LibraryEntry("curl_easy_cleanup", f.easy_cleanup), LibraryEntry("curl_easy_setopt", f.easy_setopt),
         LibraryEntry("curl_easy_perform", f.easy_perform), LibraryEntry("curl_easy_getinfo", f.easy_getinfo),
         LibraryEntry("curl_easy_strerror", f.easy_strerror)}));
    f.global_init(CURL_GLOBAL_DEFAULT);
    return f;
  }();
  return curl;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> Get(const std::string& url) override {
    if (!IsWebAddress(url)) {
      return Status::InvalidInput("not a web address (http:// or https://): " + url);
    }
    const Result<Curl>& library = OpenCurl();
    if (!library.ok()) return library.status();
    const Curl& f = library.value();
    // The handle is released on every return below, through the cleanup function taken from the
    // loaded library.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(f.easy_init(), f.easy_cleanup);
    if (!curl) return Status::IoError("the HTTP library could not start a request");
    Body body;
    body.limit = options_.max_body;
    // libcurl writes here during the transfer, so the buffer has to live as long as the handle
    // uses it. If it stays empty, the general text for the code is used below.
    char error[CURL_ERROR_SIZE] = "";
    CURL* c = curl.get();
    f.easy_setopt(c, CURLOPT_URL, url.c_str());
    f.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    f.easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
    f.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // IsWebAddress has seen only the first address; this holds the targets of redirects to the
    // same two schemes.
    f.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    f.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    f.easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    f.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    f.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Stops a transfer whose announced length is over the limit before the body is read. A length
    // that is not announced is caught by KeepBody.
    f.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body));
    f.easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    f.easy_setopt(c, CURLOPT_WRITEFUNCTION, KeepBody);
    f.easy_setopt(c, CURLOPT_WRITEDATA, &body);
    f.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    CURLcode code = f.easy_perform(c);
    const std::string host = HostOf(url);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      return Status::IoError("no answer from " + host + " within " + Seconds(options_.timeout));
    }
    // A stop by KeepBody reaches this point as a general write error, so the flag must be looked
    // at before the catch-all branch for other codes.
    if (body.too_big || code == CURLE_FILESIZE_EXCEEDED) {
      return Status::IoError("the answer from " + host + " is larger than " +
                             std::to_string(options_.max_body) + " bytes; it was not read");
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      return Status::IoError("the answer from " + host +
                             " redirects to an address that is not http or https");
    }
    if (code != CURLE_OK) {
      return Status::IoError("no answer from " + host + ": " + (error[0] ? error : f.easy_strerror(code)));
    }
    HttpResponse response;
    // libcurl stores the code through a pointer to long, which is why the status field has that
    // type.
    f.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.text);
    return response;
  }

 private:
  HttpOptions options_;
};

// The steady clock does not jump when the system time is set, so differences between two readings
// can be relied on for pacing.
class SteadyTicker final : public Ticker {
 public:
  std::chrono::milliseconds Now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::string ContactFrom(const char* setting) {
  if (setting != nullptr && *setting != '\0') return setting;
  return std::string(kDefaultContact);
}

std::string UserAgent(std::string_view contact) {
  std::string who(contact.empty() ? kDefaultContact : contact);
  return "DISCOTEL/" + std::string(kVersion) + " ( " + who + " )";
}

bool IsWebAddress(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) {
      return !HostOf(url).empty();
    }
  }
  return false;
}

std::unique_ptr<HttpClient> NewCurlHttpClient(HttpOptions options) {
  return std::make_unique<CurlHttpClient>(std::move(options));
}

std::unique_ptr<Ticker> NewSteadyTicker() { return std::make_unique<SteadyTicker>(); }

Result<HttpResponse> PoliteHttpClient::Send(const std::string& url) {
  // The first request has no earlier start and goes out at once. Later ones wait only for what is
  // left: with a spacing of 1000 ms and a start 300 ms ago, the sleep is 700 ms.
  if (last_start_) {
    auto next = *last_start_ + options_.spacing;
    auto now = ticker_.Now();
    if (now < next) ticker_.Sleep(next - now);
  }
  // The clock is read again after the sleep and before the transfer, so the spacing runs from
  // start to start and a failed request counts too.
  last_start_ = ticker_.Now();
  ++requests_sent_;
  return transport_.Get(url);
}

Result<HttpResponse> PoliteHttpClient::Get(const std::string& url) {
  // With the default options and quick answers, the tries start at 0, 1000, 3000 and 7000 ms,
  // since the pause doubles from 1000 to 2000 to 4000.
  auto backoff = options_.first_backoff;
  for (int attempt = 1;; ++attempt) {
    Result<HttpResponse> response = Send(url);
    // Only a 503 is tried again; errors of the transport and all other statuses go straight back
    // to the caller.
    if (!response.ok() || response->status != 503) return response;
    if (attempt >= options_.tries) {
      return Status::IoError("the web service at " + HostOf(url) + " is busy (503) and stayed so over " +
                             std::to_string(attempt) + " tries; try again later");
    }
    // The pause counts from this request's start, as the spacing does.
    auto wait_until = *last_start_ + std::max(backoff, options_.spacing);
    auto now = ticker_.Now();
    // After this wait at least the spacing has passed since the last start, so Send normally adds
    // no pause of its own.
    if (now < wait_until) ticker_.Sleep(wait_until - now);
    backoff *= 2;
  }
}

}  // namespace facilities
