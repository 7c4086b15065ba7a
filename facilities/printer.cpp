#include "facilities/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace facilities {

bool PortStatusReady(int port_status) { return ((port_status ^ 0x48) & 0xF8) == 0x90; }

namespace {

// Writes all of `bytes` to `fd`. A reader that has gone away gives EPIPE
// instead of ending the program: SIGPIPE is held back for the write and a
// pending one taken away again.
Status WriteAll(int fd, std::string_view bytes, const std::string& name) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  Status status;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      if (err == EPIPE) {
        struct timespec zero = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &zero);
      }
      status = Status::FromErrno(name, err);
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return status;
}

// Bytes of a job gathered into whole pieces, so that a printout of many
// small positioned writes is a few large writes; the rest goes at the end
// of the job. After a failed write the job takes nothing more.
class WriteBuffer {
 public:
  Status Add(int fd, std::string_view bytes, const std::string& name) {
    if (!failed_.ok()) return failed_;
    pending_.append(bytes);
    if (pending_.size() >= kPiece) return Flush(fd, name);
    return Status::Ok();
  }
  Status Flush(int fd, const std::string& name) {
    if (failed_.ok() && !pending_.empty()) failed_ = WriteAll(fd, pending_, name);
    pending_.clear();
    return failed_;
  }
  // Writes what is left of the job and starts afresh for the next one.
  Status EndJob(int fd, const std::string& name) {
    Status status = Flush(fd, name);
    failed_ = Status::Ok();
    return status;
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  std::string pending_;
  Status failed_;
};

// A file (or device) opened for appending for the length of a job.
class FilePrinter : public Printer {
 public:
  FilePrinter(std::string path, bool always_ready) : path_(std::move(path)), always_ready_(always_ready) {}
  ~FilePrinter() override { EndJob(); }

  bool Ready() override {
    if (always_ready_ || fd_ >= 0) return true;
    int fd = Open();
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  Status BeginJob() override {
    if (fd_ >= 0) return Status::Ok();
    fd_ = Open();
    if (fd_ < 0) return Status::FromErrno(path_, errno);
    return Status::Ok();
  }
  Status Write(std::string_view bytes) override {
    DISCOTEL_RETURN_IF_ERROR(BeginJob());
    return buffer_.Add(fd_, bytes, path_);
  }
  Status EndJob() override {
    if (fd_ < 0) return Status::Ok();
    Status flushed = buffer_.EndJob(fd_, path_);
    int rc = ::close(fd_);
    fd_ = -1;
    if (!flushed.ok()) return flushed;
    if (rc != 0) return Status::FromErrno(path_, errno);
    return Status::Ok();
  }
  bool TakesUtf8() const override { return true; }

 protected:
  virtual int Open() { return ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); }
  const std::string path_;

 private:
  const bool always_ready_;
  int fd_ = -1;
  WriteBuffer buffer_;
};

// A printer device: ready by its port status where the device gives one.
class DevicePrinter final : public FilePrinter {
 public:
  explicit DevicePrinter(std::string path) : FilePrinter(std::move(path), false) {}
  bool TakesUtf8() const override { return false; }

  bool Ready() override {
    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int status = 0;
    bool ready = ::ioctl(fd, LPGETSTATUS, &status) == 0 ? PortStatusReady(status) : true;
    ::close(fd);
    return ready;
  }

 protected:
  int Open() override { return ::open(path_.c_str(), O_WRONLY | O_CLOEXEC); }
};

// Each job piped to a command run by /bin/sh -c. The ready test starts the
// command, which then takes the next job.
class PipePrinter final : public Printer {
 public:
  explicit PipePrinter(std::string command) : command_(std::move(command)) {}
  ~PipePrinter() override { EndJob(); }

  bool Ready() override { return Start().ok(); }
  Status BeginJob() override { return Start(); }
  Status Write(std::string_view bytes) override {
    DISCOTEL_RETURN_IF_ERROR(Start());
    return buffer_.Add(fd_, bytes, command_);
  }
  Status EndJob() override {
    if (fd_ < 0) return Status::Ok();
    Status flushed = buffer_.EndJob(fd_, command_);
    ::close(fd_);
    fd_ = -1;
    int wstatus = 0;
    while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (!flushed.ok()) return flushed;
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return Status::Ok();
    if (WIFSIGNALED(wstatus)) {
      return Status::IoError(command_ + ": the print command was stopped by signal " +
                             std::to_string(WTERMSIG(wstatus)));
    }
    return Status::IoError(command_ + ": the print command failed (exit status " +
                           std::to_string(WEXITSTATUS(wstatus)) + ")");
  }
  bool TakesUtf8() const override { return true; }

 private:
  Status Start() {
    if (fd_ >= 0) return Status::Ok();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Status::FromErrno(command_, errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The command's own messages would land on the program's screen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      return Status::FromErrno(command_, rc);
    }
    fd_ = fds[1];
    pid_ = pid;
    return Status::Ok();
  }

  const std::string command_;
  int fd_ = -1;
  pid_t pid_ = -1;
  WriteBuffer buffer_;
};

}  // namespace

std::unique_ptr<Printer> OpenHostPrinter(const char* setting, const std::string& folder) {
  std::string_view name = setting ? std::string_view(setting) : std::string_view();
  if (name.empty()) return std::make_unique<FilePrinter>(folder + "/DISCOTEL.PRN", true);
  if (name.front() == '|') {
    name.remove_prefix(1);
    return std::make_unique<PipePrinter>(std::string(name));
  }
  std::string path(name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return std::make_unique<DevicePrinter>(path);
  return std::make_unique<FilePrinter>(path, false);
}

}  // namespace facilities
