// Test helpers: an HTTP transport that answers from memory and a clock for
// pacing that moves only when it is slept on.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "facilities/http_client.h"

namespace facilities::testing {

// Answers each address with the responses queued for it, in turn (the last
// one again once the queue is down to it); NotFound-shaped 404 for any
// other address. Every address asked for is kept, with the ticker's time.
class MemoryHttpClient final : public HttpClient {
 public:
  explicit MemoryHttpClient(Ticker* ticker = nullptr) : ticker_(ticker) {}
  void Answer(const std::string& url, long status, std::string body) {
    answers_[url].push_back(HttpResponse{status, std::move(body)});
  }
  void Fail(const std::string& url, Status status) { failures_[url] = std::move(status); }
  Result<HttpResponse> Get(const std::string& url) override {
    requests.push_back(url);
    if (ticker_ != nullptr) times.push_back(ticker_->Now());
    if (auto f = failures_.find(url); f != failures_.end()) return f->second;
    auto it = answers_.find(url);
    if (it == answers_.end() || it->second.empty()) return HttpResponse{404, "{\"error\":\"Not Found\"}"};
    HttpResponse response = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return response;
  }
  std::vector<std::string> requests;
  std::vector<std::chrono::milliseconds> times;

 private:
  Ticker* ticker_;
  std::map<std::string, std::deque<HttpResponse>> answers_;
  std::map<std::string, Status> failures_;
};

// Time that passes only in Sleep (and Advance).
class ManualTicker final : public Ticker {
 public:
  std::chrono::milliseconds Now() override { return now_; }
  void Sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    now_ += duration;
  }
  void Advance(std::chrono::milliseconds duration) { now_ += duration; }
  std::vector<std::chrono::milliseconds> sleeps;

 private:
  std::chrono::milliseconds now_{50'000};
};

}  // namespace facilities::testing
