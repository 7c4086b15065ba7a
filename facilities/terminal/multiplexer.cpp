/*
 * Runs a command under a time limit, collects what it prints, and uses that to learn tmux's
 * escape-time. The TMUX value is tested first, so outside tmux no process is started; the answer
 * must then pass a digits-only check before it is compared with the limit. A failure on the way
 * becomes nullopt, so the caller gets a finished line or nothing.
 */
#include "facilities/terminal/multiplexer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace facilities {
namespace {

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::optional<std::string> CommandOutput(const std::vector<std::string>& argv, int timeout_ms) {
  if (argv.empty()) return std::nullopt;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go, or read() would not report end of output after
  // the command exits.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }

  std::string output;
  bool in_time = true;
  long long deadline = NowMs() + timeout_ms;
  while (true) {
    // Worked out anew each round, so neither EINTR nor output arriving in pieces extends the
    // limit.
    long long left = deadline - NowMs();
    if (left <= 0) {
      in_time = false;
      break;
    }
    pollfd fd = {out[0], POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      in_time = false;
      break;
    }
    if (ready < 0) break;
    char buffer[512];
    ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of output
    // Beyond 64 KiB output is still read but dropped, so the command does not block on a full
    // pipe.
    if (output.size() < 65536) output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  // Must come before waitpid(), which would otherwise last as long as the command.
  if (!in_time) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!in_time || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

std::optional<std::string> TmuxEscapeTimeHint(const char* tmux_variable, const CommandRunner& run) {
  if (tmux_variable == nullptr || *tmux_variable == '\0') return std::nullopt;
  const std::vector<std::string> ask = {"tmux", "show", "-sv", "escape-time"};
  std::optional<std::string> answer = run ? run(ask) : CommandOutput(ask);
  if (!answer) return std::nullopt;
  std::string text = *answer;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Nine digits at most keep the value within a 32-bit long; "-5" fails on its sign.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  long milliseconds = std::strtol(text.c_str(), nullptr, 10);
  if (milliseconds <= kSlowEscapeTimeMs) return std::nullopt;
  // Short enough for one line of an 80-column terminal after "discotel: ".
  return "tmux holds Esc " + text + " ms; put \"set -sg escape-time 10\" in ~/.tmux.conf";
}

}  // namespace facilities
