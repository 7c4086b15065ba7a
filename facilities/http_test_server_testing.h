// Test helper: a small HTTP/1.1 server on 127.0.0.1, on a free port, run on
// a thread of the test itself and stopped when it goes out of scope. Each
// request target (path and query, as sent) is answered as the test set it
// up: a body with a status (several in turn), a body after a pause, or a
// generated body of any size that is written piece by piece and never held.
// One connection at a time, each closed after its answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace facilities::testing {

class LocalHttpServer {
 public:
  struct Request {
    std::string target;
    std::string user_agent;
    std::chrono::steady_clock::time_point at;
  };

  LocalHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("bind");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }

  ~LocalHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::close(listener_);
  }

  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // "http://127.0.0.1:PORT", without a closing slash.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Answers queued for `target`, given in turn; the last is repeated.
  void Serve(const std::string& target, int status, std::string body,
             std::string content_type = "application/json") {
    std::lock_guard lock(mutex_);
    routes_[target].answers.push_back(Answer{status, std::move(body), std::move(content_type)});
  }
  void ServeAfter(const std::string& target, std::chrono::milliseconds delay, std::string body) {
    std::lock_guard lock(mutex_);
    Route& route = routes_[target];
    route.delay = delay;
    route.answers.push_back(Answer{200, std::move(body), "application/json"});
  }
  // A 200 whose body is `bytes` bytes of blanks, with its Content-Length
  // announced, or not (the body then ends where the connection does).
  void ServeGenerated(const std::string& target, uint64_t bytes, bool announce_length = true) {
    std::lock_guard lock(mutex_);
    Route& route = routes_[target];
    route.generated = bytes;
    route.announce_length = announce_length;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  struct Answer {
    int status;
    std::string body;
    std::string content_type;
  };
  struct Route {
    std::deque<Answer> answers;
    std::chrono::milliseconds delay{0};
    uint64_t generated = 0;
    bool announce_length = true;
  };

  static const char* Reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 400:
        return "Bad Request";
      case 404:
        return "Not Found";
      case 503:
        return "Service Unavailable";
      default:
        return "Status";
    }
  }

  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  void Run() {
    while (!Stopping()) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Handle(connection);
      ::close(connection);
    }
  }

  static bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Waits `delay`, or less when the client hangs up (a client that timed
  // out leaves) or the server stops; true when the answer is still wanted.
  bool WaitWhileConnected(int fd, std::chrono::milliseconds delay) {
    auto deadline = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; })) return false;
      }
      pollfd p{fd, POLLIN | POLLRDHUP, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
    return true;
  }

  void Handle(int fd) {
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<size_t>(n));
    }
    Request request;
    request.at = std::chrono::steady_clock::now();
    size_t sp1 = head.find(' ');
    size_t sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    request.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    for (const char* name : {"\r\nUser-Agent: ", "\r\nuser-agent: "}) {
      size_t at = head.find(name);
      if (at != std::string::npos) {
        at += std::char_traits<char>::length(name);
        request.user_agent = head.substr(at, head.find("\r\n", at) - at);
      }
    }
    Route route;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      auto it = routes_.find(request.target);
      if (it != routes_.end()) {
        route.delay = it->second.delay;
        route.generated = it->second.generated;
        route.announce_length = it->second.announce_length;
        if (!it->second.answers.empty()) {
          route.answers.push_back(it->second.answers.front());
          if (it->second.answers.size() > 1) it->second.answers.pop_front();
        }
      }
    }
    if (route.delay.count() > 0 && !WaitWhileConnected(fd, route.delay)) return;
    if (route.generated > 0) {
      std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
      if (route.announce_length) header += "Content-Length: " + std::to_string(route.generated) + "\r\n";
      header += "\r\n";
      if (!SendAll(fd, header.data(), header.size())) return;
      const std::string piece(65536, ' ');
      for (uint64_t left = route.generated; left > 0 && !Stopping();) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (!SendAll(fd, piece.data(), n)) return;  // the client gave up
        left -= n;
      }
      return;
    }
    Answer answer = route.answers.empty() ? Answer{404, "{\"error\":\"Not Found\"}", "application/json"}
                                          : route.answers.front();
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) +
                           "\r\nContent-Type: " + answer.content_type +
                           "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                           "\r\nConnection: close\r\n";
    if (answer.status == 301 || answer.status == 302) response += "Location: " + answer.body + "\r\n";
    response += "\r\n" + answer.body;
    SendAll(fd, response.data(), response.size());
  }

  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::map<std::string, Route> routes_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace facilities::testing
