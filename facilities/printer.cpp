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
#include <vector>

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

// The first line a command writes on its standard error, read as it comes
// so that the command never waits for room there; the rest is read and
// thrown away. Each look reads a bounded amount, so a command that writes
// without end holds no one up.
class FirstErrorLine {
 public:
  ~FirstErrorLine() { Close(); }
  void Open(int fd) {
    Close();
    fd_ = fd;
    line_.clear();
    whole_ = false;
  }
  int fd() const { return fd_; }
  void Drain() {
    char block[4096];
    for (int reads = 0; fd_ >= 0 && reads < 64; ++reads) {
      ssize_t n = ::read(fd_, block, sizeof block);
      if (n > 0) {
        Keep(std::string_view(block, static_cast<size_t>(n)));
      } else if (n == 0) {
        ::close(fd_);
        fd_ = -1;
      } else if (errno != EINTR) {
        return;
      }
    }
  }
  // Reads what is there and lets go of the pipe.
  void Close() {
    Drain();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The line with its controls as blanks and its blanks trimmed.
  std::string Line() const {
    std::string line = line_;
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    const size_t from = line.find_first_not_of(' ');
    if (from == std::string::npos) return {};
    return line.substr(from, line.find_last_not_of(' ') - from + 1);
  }

 private:
  static constexpr size_t kLongest = 200;
  void Keep(std::string_view bytes) {
    if (whole_) return;
    for (char c : bytes) {
      // A line that is all blanks says nothing: the next one is taken.
      if (c == '\n') {
        if (!Line().empty()) {
          whole_ = true;
          return;
        }
        line_.clear();
        continue;
      }
      if (line_.size() == kLongest) {
        // Cut where a character begins.
        while (!line_.empty() && (static_cast<unsigned char>(line_.back()) & 0xC0) == 0x80) line_.pop_back();
        if (!line_.empty() && static_cast<unsigned char>(line_.back()) >= 0xC0) line_.pop_back();
        line_ += "...";
        whole_ = true;
        return;
      }
      line_ += c;
    }
  }
  int fd_ = -1;
  std::string line_;
  bool whole_ = false;
};

// Writes all of `bytes` to `fd`, which does not block: while the printer
// takes nothing the write waits for room, at most the stall limit in all
// since the last byte taken, and not at all once the program is asked to
// end. A reader that has gone away gives EPIPE instead of ending the
// program: SIGPIPE is held back for the write and a pending one taken away
// again.
Status WriteAll(int fd, std::string_view bytes, const std::string& name, const PrinterWaits& waits,
                GaveUp& gave_up, FirstErrorLine* errors) {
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
    // The command's standard error is read meanwhile: a command that waits
    // for room there reads nothing more of the job.
    struct pollfd wanted[2] = {{fd, POLLOUT, 0}, {errors != nullptr ? errors->fd() : -1, POLLIN, 0}};
    const int looked = ::poll(wanted, 2, static_cast<int>(slice.count()));
    if (wanted[1].revents != 0) errors->Drain();
    said_room = looked > 0 && wanted[0].revents != 0;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return status;
}

// Bytes of a job gathered into whole pieces, so that a printout of many
// small positioned writes is a few large writes; the rest goes at the end
// of the job. After a failed write the job takes nothing more.
class WriteBuffer {
 public:
  explicit WriteBuffer(const PrinterWaits& waits, FirstErrorLine* errors = nullptr)
      : waits_(waits), errors_(errors) {}
  Status Add(int fd, std::string_view bytes, const std::string& name) {
    if (!failed_.ok()) return failed_;
    pending_.append(bytes);
    if (pending_.size() >= kPiece) return Flush(fd, name);
    return Status::Ok();
  }
  Status Flush(int fd, const std::string& name) {
    if (failed_.ok() && !pending_.empty()) failed_ = WriteAll(fd, pending_, name, waits_, gave_up_, errors_);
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
  FirstErrorLine* const errors_;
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
  // `pages`: each job as PageJob makes it (a file), or byte for byte (a
  // device).
  FilePrinter(std::string path, bool always_ready, PrinterWaits waits, bool pages = true)
      : path_(std::move(path)),
        waits_(std::move(waits)),
        always_ready_(always_ready),
        pages_(pages),
        buffer_(waits_) {}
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
    return buffer_.Add(fd_, pages_ ? page_job_.Take(bytes) : std::string(bytes), path_);
  }
  Status EndJob() override {
    if (fd_ < 0) return Status::Ok();
    // A failure is kept by the buffer, and its EndJob returns it.
    if (pages_) buffer_.Add(fd_, page_job_.Finish(), path_).IgnoreError();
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
  const bool pages_;
  int fd_ = -1;
  bool opened_ = false;
  std::string unusable_;
  PageJob page_job_;
  WriteBuffer buffer_;
};

// A printer device: ready by its port status where the device gives one.
class DevicePrinter final : public FilePrinter {
 public:
  DevicePrinter(std::string path, PrinterWaits waits)
      : FilePrinter(std::move(path), false, std::move(waits), false) {}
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
      : command_(std::move(command)), waits_(std::move(waits)), buffer_(waits_, &errors_) {}
  // A job still open when the printer goes is ended; a failure then has
  // no one left to be shown to.
  ~PipePrinter() override { EndJob().IgnoreError(); }

  bool Ready() override { return Start().ok(); }
  Status BeginJob() override { return Start(); }
  Status Write(std::string_view bytes) override {
    DISCOTEL_RETURN_IF_ERROR(Start());
    return buffer_.Add(fd_, page_job_.Take(bytes), command_);
  }
  Status EndJob() override {
    if (fd_ < 0) return Status::Ok();
    // A failure is kept by the buffer, and its EndJob returns it.
    buffer_.Add(fd_, page_job_.Finish(), command_).IgnoreError();
    GaveUp gave_up;
    Status flushed = buffer_.EndJob(fd_, command_, gave_up);
    ::close(fd_);
    fd_ = -1;
    // A command that took nothing for the stall limit is not waited for
    // again.
    Status ended = Reap(gave_up != GaveUp::kNo);
    errors_.Close();
    // How the command ended tells more than the pipe it closed early.
    if (!ended.ok()) return ended;
    return flushed;
  }
  bool TakesUtf8() const override { return true; }

 private:
  Status Start() {
    if (fd_ >= 0) return Status::Ok();
    if (EndRequested(waits_)) return Ended(command_);
    int fds[2], error_fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Status::FromErrno(command_, errno);
    if (::pipe2(error_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      const int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      return Status::FromErrno(command_, err);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // The command's own messages would land on the program's screen: its
    // output is thrown away, its standard error read for the job's failure.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, error_fds[1], 2);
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
    ::close(error_fds[1]);
    if (rc != 0) {
      ::close(fds[1]);
      ::close(error_fds[0]);
      return Status::FromErrno(command_, rc);
    }
    // The command writes on a blocking pipe; only this end does not block.
    errors_.Open(error_fds[0]);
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
      errors_.Drain();
      Pause(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return Status::Ok();
    // What the command said of it, as lp names a missing destination.
    errors_.Drain();
    const std::string said = errors_.Line().empty() ? std::string() : ": " + errors_.Line();
    if (WIFSIGNALED(wstatus)) {
      return Status::IoError(command_ + ": the print command was stopped by signal " +
                             std::to_string(WTERMSIG(wstatus)) + said);
    }
    return Status::IoError(command_ + ": the print command failed (exit status " +
                           std::to_string(WEXITSTATUS(wstatus)) + ")" + said);
  }

  const std::string command_;
  const PrinterWaits waits_;
  int fd_ = -1;
  pid_t pid_ = -1;
  FirstErrorLine errors_;
  PageJob page_job_;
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

namespace {

// A line between line ends, as paper shows it: the parts after each bare
// CR laid over what went before. Nothing changes when a part would put a
// character where one stands already.
std::string PaperLine(const std::string& line) {
  if (line.find('\r') == std::string::npos) return line;
  std::vector<std::string_view> cells;  // one character each
  std::string_view rest(line);
  while (true) {
    const size_t end = std::min(rest.find('\r'), rest.size());
    const std::string_view part = rest.substr(0, end);
    size_t col = 0;
    for (size_t at = 0; at < part.size(); ++col) {
      size_t length = 1;
      while (at + length < part.size() && (static_cast<unsigned char>(part[at + length]) & 0xC0) == 0x80) {
        ++length;
      }
      const std::string_view character = part.substr(at, length);
      at += length;
      if (col == cells.size()) {
        cells.push_back(character);
      } else if (character != " ") {
        if (cells[col] != " ") return line;
        cells[col] = character;
      }
    }
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }
  std::string paper;
  paper.reserve(line.size());
  for (std::string_view character : cells) paper.append(character);
  return paper;
}

}  // namespace

std::string PageJob::Take(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (!started_) {
      started_ = true;
      if (c == '\f') continue;
    }
    if (passing_) {
      out += c;
      passing_ = c != '\n' && c != '\f';
      continue;
    }
    if (c == '\n') {
      const bool crlf = !line_.empty() && line_.back() == '\r';
      if (crlf) line_.pop_back();
      out += PaperLine(line_);
      out += crlf ? "\r\n" : "\n";
      line_.clear();
    } else if (c == '\f') {
      out += PaperLine(line_);
      out += c;
      line_.clear();
    } else {
      line_ += c;
      // Far wider than any paper: it goes as it is.
      if (line_.size() > kLongestLine) {
        out += line_;
        line_.clear();
        passing_ = true;
      }
    }
  }
  return out;
}

std::string PageJob::Finish() {
  std::string out = PaperLine(line_);
  line_.clear();
  started_ = passing_ = false;
  return out;
}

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
  std::string line = "DISCOTEL_PRINTER=\"" + std::string(setting ? setting : "") +
                     "\" could not be used, so nothing was printed: " + why +
                     ". Set it to a file, a printer device or |command, or unset it to print into " +
                     kPrintFile + ".";
  // One line, whatever the setting holds.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return line;
}

}  // namespace facilities
