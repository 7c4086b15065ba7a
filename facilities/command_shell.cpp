#include "facilities/command_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace facilities {

std::string ChooseInterpreter(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/bin/sh";
}

namespace {

bool IsRunnable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& program, const char* search_path) {
  if (program.empty()) return "";
  if (program.find('/') != std::string::npos) return IsRunnable(program) ? program : "";
  std::string dirs = search_path != nullptr ? search_path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      if (IsRunnable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return "";
}

namespace {

// Makes `pgrp` the terminal's foreground process group. A process outside
// the foreground gets SIGTTOU for this unless it holds the signal off.
void GiveTerminal(int tty, pid_t pgrp) {
  if (tty < 0) return;
  sigset_t hold, old;
  sigemptyset(&hold);
  sigaddset(&hold, SIGTTOU);
  sigprocmask(SIG_BLOCK, &hold, &old);
  while (::tcsetpgrp(tty, pgrp) != 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

class HostCommandShell final : public CommandShell {
 public:
  bool RunInteractive(Terminal& terminal) override {
    const std::string chosen = ChooseInterpreter([](const char* name) { return std::getenv(name); });
    // One that is missing or cannot be run: back at once, the screen as it
    // was.
    const std::string program = FindProgram(chosen, std::getenv("PATH"));
    if (program.empty()) return false;
    // The interpreter gets the terminal as a job of its own: its process
    // group is the foreground one while it runs, so the keyboard's signals
    // (Ctrl+C, Ctrl+Z, Ctrl+\) reach it and not this program. Only when
    // this program holds the terminal's foreground itself.
    const int tty = ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() ? STDIN_FILENO : -1;

    // A pipe closed on exec tells whether the exec went through: the child
    // writes its errno into it only when it failed.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;

    // Should a keyboard signal still reach this program's group (no
    // terminal of its own to give), it is the interpreter's.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_int, old_quit, old_tstp;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigaction(SIGTSTP, &ignore, &old_tstp);

    terminal.Suspend();
    pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      GiveTerminal(tty, ::getpid());
      struct sigaction plain = {};
      plain.sa_handler = SIG_DFL;
      for (int sig :
           {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM, SIGWINCH, SIGCHLD}) {
        sigaction(sig, &plain, nullptr);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
      ::execv(program.c_str(), argv);
      int err = errno;
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    ::close(report[1]);
    bool started = false;
    if (child > 0) {
      // Both sides set the group and the foreground, whichever runs first.
      ::setpgid(child, child);
      GiveTerminal(tty, child);
      int err = 0;
      ssize_t got;
      do {
        got = ::read(report[0], &err, sizeof err);
      } while (got < 0 && errno == EINTR);
      started = got == 0;
      for (;;) {
        int status = 0;
        pid_t done = ::waitpid(child, &status, WUNTRACED);
        if (done < 0 && errno == EINTR) continue;
        if (done == child && WIFSTOPPED(status)) {
          // Stopped (Ctrl+Z in a program without job control, or its own
          // suspend): this program is no job-control shell to take over,
          // so the interpreter goes on where it was.
          GiveTerminal(tty, child);
          ::kill(-child, SIGCONT);
          continue;
        }
        break;
      }
      // Back to this program, however the interpreter ended.
      GiveTerminal(tty, ::getpgrp());
    }
    ::close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGTSTP, &old_tstp, nullptr);
    terminal.Resume();
    return started;
  }
};

}  // namespace

std::unique_ptr<CommandShell> NewHostCommandShell() { return std::make_unique<HostCommandShell>(); }

}  // namespace facilities
