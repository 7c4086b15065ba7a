#include "facilities/command_shell.h"

#include <fcntl.h>
#include <sys/wait.h>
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

class HostCommandShell final : public CommandShell {
 public:
  bool RunInteractive(Terminal& terminal) override {
    const std::string program = ChooseInterpreter([](const char* name) { return std::getenv(name); });
    // A pipe closed on exec tells the parent whether the exec went through:
    // the child writes its errno into it only when it failed.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;

    // While the interpreter runs, the keyboard's signals are its own.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_int, old_quit, old_tstp;
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigaction(SIGTSTP, &ignore, &old_tstp);

    terminal.Suspend();
    pid_t child = fork();
    if (child == 0) {
      struct sigaction plain = {};
      plain.sa_handler = SIG_DFL;
      for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM, SIGWINCH}) {
        sigaction(sig, &plain, nullptr);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
      execv(program.c_str(), argv);
      int err = errno;
      (void)!write(report[1], &err, sizeof err);
      _exit(127);
    }
    close(report[1]);
    bool started = false;
    if (child > 0) {
      int err = 0;
      ssize_t got;
      do {
        got = read(report[0], &err, sizeof err);
      } while (got < 0 && errno == EINTR);
      started = got == 0;
      int status;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close(report[0]);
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
