// Test helper: a real process killed (SIGKILL) in the middle of its work,
// as a power cut or an out-of-memory kill would end the program.
//
//   Killed run = ForkAndKill([&](ReportPipe& pipe) {
//     while (true) { AppendRecord(); pipe.Say(std::to_string(n)); }
//     return 0;
//   }, {.reports = 1 + random() % 4, .delay = std::chrono::microseconds(random() % 3000)});
//   // run.reports: every record the writer said it had finished.
//
// The child tells the test what it has completed, one line at a time; the
// test chooses the moment of the kill (at random, from its own seed) as a
// number of reports to wait for and a delay after them.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace facilities::testing {

// The child's end of the pipe to the test.
class ReportPipe {
 public:
  explicit ReportPipe(int fd) : fd_(fd) {}
  // Sends `line` and a line end; a child that cannot tell the test ends.
  void Say(std::string line) {
    line += '\n';
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
  }

 private:
  int fd_;
};

// When the kill falls: after `reports` lines from the child (or fewer, if
// it falls silent for `silence` first or ends), and `delay` after those.
struct KillPoint {
  int reports = 0;
  std::chrono::microseconds delay{0};
  std::chrono::milliseconds silence{2000};
};

struct Killed {
  // Every line the child sent, before the kill point and after it.
  std::vector<std::string> reports;
  // Whether it died of a signal (the kill) rather than ending by itself.
  bool by_kill = false;
  int exit_code = 0;  // its exit status, when it ended by itself
};

// Runs `child` in a forked process, kills it at `at`, reaps it and reads
// what it sent until its death. The child process ends with the code
// `child` returns (125 when it throws) if it is not killed first.
inline Killed ForkAndKill(const std::function<int(ReportPipe&)>& child, KillPoint at) {
  Killed killed;
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe to the child";
    return killed;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ReportPipe pipe(fds[1]);
    int code = 125;
    try {
      code = child(pipe);
    } catch (...) {
    }
    ::_exit(code);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    ADD_FAILURE() << "fork failed";
    return killed;
  }
  std::string pending;
  // A line, or false once the child closed the pipe or said nothing for
  // `silence`.
  auto read_line = [&]() -> bool {
    char c;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(at.silence.count())) == 1 && ::read(fds[0], &c, 1) == 1) {
      if (c == '\n') {
        killed.reports.push_back(pending);
        pending.clear();
        return true;
      }
      pending.push_back(c);
    }
    return false;
  };
  for (int i = 0; i < at.reports && read_line(); ++i) {
  }
  std::this_thread::sleep_for(at.delay);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  killed.by_kill = WIFSIGNALED(status);
  killed.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  // What it sent before it died counts too.
  while (read_line()) {
  }
  ::close(fds[0]);
  return killed;
}

}  // namespace facilities::testing
