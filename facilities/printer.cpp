#include "facilities/printer.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace facilities {

bool PortStatusReady(int port_status) { return ((port_status ^ 0x48) & 0xF8) == 0x90; }

namespace {

using Clock = std::chrono::steady_clock;

// The longest a wait runs before it looks again at the end request: poll
// and sleeps are cut short by the signal itself, this covers one that
// arrives just before the wait begins.
constexpr std::chrono::milliseconds kWaitSlice{100};

bool EndRequested(const PrinterWaits& waits) { return waits.end_requested && waits.end_requested(); }

void Pause(std::chrono::milliseconds length) {
  struct timespec span = {static_cast<time_t>(length.count() / 1000),
                          static_cast<long>(length.count() % 1000) * 1'000'000};
  nanosleep(&span, nullptr);
}

// "10 s", "0.2 s".
std::string Seconds(std::chrono::milliseconds length) {
  char text[32];
  if (length.count() % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(length.count() / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(length.count()) / 1000);
  }
  return text;
}

Status Ended(const std::string& name) {
  return Status::IoError(name + ": the printout was cut short, the program was asked to end");
}

// How a job's writing ended when it did not end well.
enum class GaveUp { kNo, kStalled, kEnded };

// Writes all of `bytes` to `fd`, which does not block: while the printer
// takes nothing the write waits for room, at most the stall limit in all
// since the last byte taken, and not at all once the program is asked to
// end. A reader that has gone away gives EPIPE instead of ending the
// program: SIGPIPE is held back for the write and a pending one taken away
// again.
Status WriteAll(int fd, std::string_view bytes, const std::string& name, const PrinterWaits& waits,
                GaveUp& gave_up) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  Status status;
  Clock::time_point deadline = Clock::now() + waits.stall_limit;
  bool said_room = false;  // the last poll said there was room
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      deadline = Clock::now() + waits.stall_limit;
      said_room = false;
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      int err = errno;
      if (err == EPIPE) {
        struct timespec zero = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &zero);
      }
      status = Status::FromErrno(name, err);
      break;
    }
    if (EndRequested(waits)) {
      gave_up = GaveUp::kEnded;
      status = Ended(name);
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      gave_up = GaveUp::kStalled;
      status = Status::IoError(name + ": the printer took nothing for " + Seconds(waits.stall_limit));
      break;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    auto slice = std::min(left, kWaitSlice);
    // A device whose driver cannot be polled always says there is room:
    // it is then given a moment between tries.
    if (said_room) Pause(std::min(slice, std::chrono::milliseconds(10)));
    struct pollfd wanted = {fd, POLLOUT, 0};
    said_room = ::poll(&wanted, 1, static_cast<int>(slice.count())) > 0;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return status;
}

// Bytes of a job gathered into whole pieces, so that a printout of many
// small positioned writes is a few large writes; the rest goes at the end
// of the job. After a failed write the job takes nothing more.
class WriteBuffer {
 public:
  explicit WriteBuffer(const PrinterWaits& waits) : waits_(waits) {}
  Status Add(int fd, std::string_view bytes, const std::string& name) {
    if (!failed_.ok()) return failed_;
    pending_.append(bytes);
    if (pending_.size() >= kPiece) return Flush(fd, name);
    return Status::Ok();
  }
  Status Flush(int fd, const std::string& name) {
    if (failed_.ok() && !pending_.empty()) failed_ = WriteAll(fd, pending_, name, waits_, gave_up_);
    pending_.clear();
    return failed_;
  }
  // Writes what is left of the job and starts afresh for the next one;
  // `gave_up` says whether the job failed waiting for the printer.
  Status EndJob(int fd, const std::string& name, GaveUp& gave_up) {
    Status status = Flush(fd, name);
    gave_up = gave_up_;
    failed_ = Status::Ok();
    gave_up_ = GaveUp::kNo;
    return status;
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  const PrinterWaits& waits_;
  std::string pending_;
  Status failed_;
  GaveUp gave_up_ = GaveUp::kNo;
};

// The folder a path names its file in: "." for a bare name.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether `path` would be made in /dev or below it, through whatever links
// its folders are: the nearest folder of it that exists decides.
bool InDeviceFolder(const std::string& path) {
  std::string folder = FolderOf(path);
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) != nullptr) {
      return std::strcmp(resolved, "/dev") == 0 || std::strncmp(resolved, "/dev/", 5) == 0;
    }
    std::string up = FolderOf(folder);
    if (up == folder) return false;
    folder = up;
  }
}

// An open that fails so for the whole run, whatever else happens meanwhile:
// nothing to open, or nothing that may be written.
bool FailsForGood(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case ENAMETOOLONG:
      return true;
    default:
      return false;
  }
}

// Why `path` did not open, for a person.
std::string WhyNotOpened(const std::string& path, int err) {
  if (err == ENOENT) {
    struct stat st;
    char target[PATH_MAX];
    ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length > 0)
      return path + " leads to " + std::string(target, static_cast<size_t>(length)) +
             ", which does not exist";
    if (InDeviceFolder(path)) return "there is no device " + path;
    const std::string folder = FolderOf(path);
    if (::stat(folder.c_str(), &st) != 0) return "the folder " + folder + " does not exist";
  }
  if (err == EISDIR) return path + " is a folder";
  return path + ": " + std::strerror(err);
}

// A file (or device) opened for appending for the length of a job; a file
// that does not exist is made, except in /dev.
class FilePrinter : public Printer {
 public:
  FilePrinter(std::string path, bool always_ready, PrinterWaits waits)
      : path_(std::move(path)), waits_(std::move(waits)), always_ready_(always_ready), buffer_(waits_) {}
  // A job still open when the printer goes is ended; a failure then has
  // no one left to be shown to.
  ~FilePrinter() override { EndJob().IgnoreError(); }

  bool Ready() override {
    if (always_ready_ || fd_ >= 0) return true;
    int fd = Open();
    if (fd < 0) {
      Failed(errno);
      return false;
    }
    Opened();
    // The program that reads a FIFO now is kept for the job: closing
    // would tell it the output has ended.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
    return true;
  }
  Status BeginJob() override {
    if (fd_ >= 0) return Status::Ok();
    fd_ = Open();
    if (fd_ < 0) {
      int err = errno;
      Failed(err);
      if (err == ENXIO) return Status::IoError(path_ + ": no program is reading it");
      return Status::FromErrno(path_, err);
    }
    Opened();
    return Status::Ok();
  }
  Status Write(std::string_view bytes) override {
    DISCOTEL_RETURN_IF_ERROR(BeginJob());
    return buffer_.Add(fd_, bytes, path_);
  }
  Status EndJob() override {
    if (fd_ < 0) return Status::Ok();
    GaveUp gave_up;
    Status flushed = buffer_.EndJob(fd_, path_, gave_up);
    int rc = ::close(fd_);
    fd_ = -1;
    if (!flushed.ok()) return flushed;
    if (rc != 0) return Status::FromErrno(path_, errno);
    return Status::Ok();
  }
  bool TakesUtf8() const override { return true; }
  // The print file is always ready: its failures are the job's.
  std::string Unusable() const override { return always_ready_ || opened_ ? std::string() : unusable_; }

 protected:
  // Opened so that no write blocks (and a FIFO without a reader does not
  // open: ENXIO).
  virtual int Open() {
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path_.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    if (InDeviceFolder(path_)) {
      errno = ENOENT;
      return -1;
    }
    // O_EXCL: a link that leads nowhere is not followed to make its target.
    fd = ::open(path_.c_str(), flags | O_CREAT | O_EXCL, 0644);
    if (fd < 0 && errno == EEXIST) fd = ::open(path_.c_str(), flags);
    return fd;
  }
  void Failed(int err) {
    if (FailsForGood(err) && unusable_.empty()) unusable_ = WhyNotOpened(path_, err);
  }
  void Opened() { opened_ = true; }

  const std::string path_;
  const PrinterWaits waits_;

 private:
  const bool always_ready_;
  int fd_ = -1;
  bool opened_ = false;
  std::string unusable_;
  WriteBuffer buffer_;
};

// A printer device: ready by its port status where the device gives one.
class DevicePrinter final : public FilePrinter {
 public:
  DevicePrinter(std::string path, PrinterWaits waits)
      : FilePrinter(std::move(path), false, std::move(waits)) {}
  bool TakesUtf8() const override { return false; }

  bool Ready() override {
    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      Failed(errno);
      return false;
    }
    Opened();
    int status = 0;
    bool ready = ::ioctl(fd, LPGETSTATUS, &status) == 0 ? PortStatusReady(status) : true;
    ::close(fd);
    return ready;
  }

 protected:
  int Open() override { return ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); }
};

// Each job piped to a command run by /bin/sh -c, in a process group of its
// own so that a command that hangs goes with everything it started. The
// ready test starts the command, which then takes the next job.
class PipePrinter final : public Printer {
 public:
  PipePrinter(std::string command, PrinterWaits waits)
      : command_(std::move(command)), waits_(std::move(waits)), buffer_(waits_) {}
  // A job still open when the printer goes is ended; a failure then has
  // no one left to be shown to.
  ~PipePrinter() override { EndJob().IgnoreError(); }

  bool Ready() override { return Start().ok(); }
  Status BeginJob() override { return Start(); }
  Status Write(std::string_view bytes) override {
    DISCOTEL_RETURN_IF_ERROR(Start());
    return buffer_.Add(fd_, bytes, command_);
  }
  Status EndJob() override {
    if (fd_ < 0) return Status::Ok();
    GaveUp gave_up;
    Status flushed = buffer_.EndJob(fd_, command_, gave_up);
    ::close(fd_);
    fd_ = -1;
    // A command that took nothing for the stall limit is not waited for
    // again.
    Status ended = Reap(gave_up != GaveUp::kNo);
    if (!flushed.ok()) return flushed;
    return ended;
  }
  bool TakesUtf8() const override { return true; }

 private:
  Status Start() {
    if (fd_ >= 0) return Status::Ok();
    if (EndRequested(waits_)) return Ended(command_);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Status::FromErrno(command_, errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The command's own messages would land on the program's screen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"sh", "-c", command_.c_str(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      return Status::FromErrno(command_, rc);
    }
    // Written to without blocking, as every printer is.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    fd_ = fds[1];
    pid_ = pid;
    return Status::Ok();
  }

  // Waits for the command, whose input has ended, for the stall limit (not
  // at all when `at_once`, nor once the program is asked to end); a command
  // still running then is killed with its process group, and reaped.
  Status Reap(bool at_once) {
    const Clock::time_point deadline = Clock::now() + waits_.stall_limit;
    int wstatus = 0;
    Status killed;
    for (;;) {
      pid_t got = ::waitpid(pid_, &wstatus, WNOHANG);
      if (got == pid_) break;
      if (got < 0 && errno != EINTR) {
        Status lost = Status::FromErrno(command_, errno);
        pid_ = -1;
        return lost;
      }
      const bool ending = EndRequested(waits_);
      if (at_once || ending || Clock::now() >= deadline) {
        ::kill(-pid_, SIGKILL);
        while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
        }
        if (ending) {
          killed = Ended(command_);
        } else if (!at_once) {
          killed = Status::IoError(command_ + ": the print command had not ended " +
                                   Seconds(waits_.stall_limit) + " after its printout and was stopped");
        }
        pid_ = -1;
        return killed;
      }
      Pause(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return Status::Ok();
    if (WIFSIGNALED(wstatus)) {
      return Status::IoError(command_ + ": the print command was stopped by signal " +
                             std::to_string(WTERMSIG(wstatus)));
    }
    return Status::IoError(command_ + ": the print command failed (exit status " +
                           std::to_string(WEXITSTATUS(wstatus)) + ")");
  }

  const std::string command_;
  const PrinterWaits waits_;
  int fd_ = -1;
  pid_t pid_ = -1;
  WriteBuffer buffer_;
};

// DISCOTEL_PRINTER set to nothing: no printer is named, so none is ever
// ready.
class NoPrinter final : public Printer {
 public:
  bool Ready() override {
    tried_ = true;
    return false;
  }
  Status BeginJob() override {
    tried_ = true;
    return Status::IoError("DISCOTEL_PRINTER is empty: it names no printer");
  }
  Status Write(std::string_view) override { return BeginJob(); }
  Status EndJob() override { return Status::Ok(); }
  bool TakesUtf8() const override { return true; }
  std::string Unusable() const override { return tried_ ? "it is empty and names no printer" : ""; }

 private:
  bool tried_ = false;
};

}  // namespace

std::unique_ptr<Printer> OpenHostPrinter(const char* setting, const std::string& folder, PrinterWaits waits) {
  if (setting == nullptr)
    return std::make_unique<FilePrinter>(folder + "/" + kPrintFile, true, std::move(waits));
  std::string_view name(setting);
  if (name.empty()) return std::make_unique<NoPrinter>();
  if (name.front() == '|') {
    name.remove_prefix(1);
    return std::make_unique<PipePrinter>(std::string(name), std::move(waits));
  }
  std::string path(name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    return std::make_unique<DevicePrinter>(path, std::move(waits));
  }
  return std::make_unique<FilePrinter>(path, false, std::move(waits));
}

std::string UnusablePrinterLine(const char* setting, const std::string& why) {
  std::string line =
      "DISCOTEL_PRINTER=\"" + std::string(setting ? setting : "") +
      "\" could not be used, so nothing was printed: " + why +
      ". Set it to a file, a printer device or |command, or unset it to print into " + kPrintFile + ".";
  // One line, whatever the setting holds.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return line;
}

}  // namespace facilities
