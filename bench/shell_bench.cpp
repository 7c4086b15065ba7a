// Start-up and shut-down of the real program, timed in a pseudo-terminal of
// its own (80 x 25, read by this driver with no terminal emulator between),
// beside gzip -6, pigz -6 and gunzip of the same CD.DBF in the same run.
//
//   start-up:  process start until the intro's "Press Any Key to Continue"
//              has arrived on the terminal (CD.CMP present, so the expansion
//              is part of it; the indexes are there, as on every later run)
//   shut-down: the second Esc at the menu bar until the process has ended
//              (CD.DBF compressed into CD.CMP, synced, CD.DBF erased); also
//              split into the Esc until the status box is drawn, and the
//              box until the end
//
//   shell_bench DISCOTEL [--sizes 1000,10000,100000] [--runs N] [--work DIR]
//
// Each size gets a folder with a generated CD.DBF; one untimed run builds
// the indexes and leaves CD.CMP. Every timed run then starts the program,
// leaves it, and runs gzip -6 and gunzip over a copy of the same table,
// plain and with --synchronous (gzip's fsync of its output, as the program
// syncs what it writes), and pigz -6 on as many threads as the program's
// encoder may use (one per processor the process may run on, up to
// sixteen): program and tools alternate run by run. Medians over the runs:
// 5 runs below 100,000 CDs, 3 from there on, unless --runs says otherwise.
// Pin the whole driver with taskset to see fewer processors; the count is
// printed with the figures.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/catalogue_generator.h"
#include "facilities/processors.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kIntroText[] = "Press Any Key to Continue";
constexpr char kMenuText[] = "Add A Record";
constexpr char kExitBoxText[] = "Press ESCape To Confirm Exit";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "shell_bench: %s\n", why.c_str());
  std::exit(1);
}

// The program on the slave side of a fresh pseudo-terminal, which is its
// controlling terminal; everything it writes is read at once, so it never
// waits on a full terminal. It is started by posix_spawn, as gzip is, so
// the driver's own size costs neither of them a fork.
class PtySession {
 public:
  PtySession(const std::string& program, const fs::path& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) Die("no pseudo-terminal");
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    const std::string slave = ptsname(master_);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session first: opening the slave then makes it the session's
    // controlling terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    int failed = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) Die("cannot start " + program + ": " + std::strerror(failed));
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~PtySession() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads until `text` has arrived (after what earlier waits consumed);
  // the moment its last byte was read.
  Clock::time_point WaitFor(const std::string& text, double limit_s) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit_s));
    for (;;) {
      size_t at = output_.find(text, searched_);
      if (at != std::string::npos) {
        searched_ = at + text.size();
        return last_read_;
      }
      if (!ReadSome(deadline)) Die("\"" + text + "\" did not arrive; last output:\n" + Tail());
    }
  }

  // Reads until nothing has come for `quiet_ms`.
  void Settle(int quiet_ms) {
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      int ready = poll(&p, 1, quiet_ms);
      if (ready == 0) return;
      if (!ReadAvailable()) return;
    }
  }

  // The moment the next output byte arrives.
  Clock::time_point WaitForOutput(double limit_s) {
    const size_t before = output_.size();
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit_s));
    while (output_.size() == before) {
      if (!ReadSome(deadline)) Die("no output after the key; last output:\n" + Tail());
    }
    return last_read_;
  }

  void Send(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      Die("write to the pty");
  }

  // Reads to the end of the output and reaps the program: its exit status
  // and the moment it ended.
  std::pair<int, Clock::time_point> WaitForEnd(double limit_s) {
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit_s));
    for (;;) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        auto when = Clock::now();
        ended_ = true;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), when};
      }
      if (Clock::now() > deadline) Die("the program did not end; last output:\n" + Tail());
      // Output is drained while waiting; once the slave side is closed the
      // master reports a hang-up, and the reap is waited for briefly.
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 1) > 0 && !ReadAvailable()) {
        int status2 = 0;
        if (waitpid(pid_, &status2, 0) == pid_) {
          auto when = Clock::now();
          ended_ = true;
          return {WIFEXITED(status2) ? WEXITSTATUS(status2) : 128 + WTERMSIG(status2), when};
        }
      }
    }
  }

  std::string Tail() const { return output_.substr(output_.size() > 600 ? output_.size() - 600 : 0); }

 private:
  bool ReadSome(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) return Clock::now() < deadline;
    return ReadAvailable();
  }

  // One read, so that last_read_ is the moment this piece arrived; false
  // once the program's side of the terminal is closed.
  bool ReadAvailable() {
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      last_read_ = Clock::now();
      output_.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
  size_t searched_ = 0;
  Clock::time_point last_read_;
};

// Runs a command with stdout sent to `out` (when given); its wall time.
double TimeCommand(const std::vector<std::string>& args, const std::optional<fs::path>& out) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_addopen(&actions, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Die("cannot run " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(args[0] + " failed");
  return Seconds(end - start);
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::vector<char> buffer_a(1 << 20), buffer_b(1 << 20);
  while (in_a && in_b) {
    in_a.read(buffer_a.data(), static_cast<std::streamsize>(buffer_a.size()));
    in_b.read(buffer_b.data(), static_cast<std::streamsize>(buffer_b.size()));
    if (in_a.gcount() != in_b.gcount() ||
        std::memcmp(buffer_a.data(), buffer_b.data(), static_cast<size_t>(in_a.gcount())) != 0) {
      return false;
    }
  }
  return true;
}

struct Sample {
  double startup = 0, to_terminal = 0, shutdown = 0, esc_to_box = 0, box_to_end = 0;
  double gzip = 0, gunzip = 0, gzip_sync = 0, gunzip_sync = 0, pigz = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One pass of the program: intro, into the menu bar, Esc Esc, the end.
// With `timed` the start-up and shut-down moments go into `sample`.
// `expected`, when given, is what the expansion must give back.
void RunProgram(const std::string& program, const fs::path& folder, double limit_s, Sample* sample,
                const fs::path* expected = nullptr) {
  auto start = Clock::now();
  PtySession session(program, folder);
  // The first bytes are the terminal being set up, before CD.CMP is opened.
  auto first = session.WaitForOutput(limit_s);
  auto intro = session.WaitFor(kIntroText, limit_s);
  if (sample) {
    sample->startup = Seconds(intro - start);
    sample->to_terminal = Seconds(first - start);
  }
  if (fs::exists(folder / "CD.CMP") || !fs::exists(folder / "CD.DBF"))
    Die("CD.CMP not expanded at the intro");
  if (expected != nullptr && !SameBytes(folder / "CD.DBF", *expected)) Die("the expanded CD.DBF differs");
  session.Send("\r");
  session.WaitFor(kMenuText, limit_s);
  session.Settle(150);
  session.Send("\x1b");
  session.WaitFor(kExitBoxText, 10);
  session.Settle(150);
  auto esc = Clock::now();
  session.Send("\x1b");
  auto box = session.WaitForOutput(limit_s);
  auto [status, end] = session.WaitForEnd(limit_s);
  if (status != 0) Die("the program ended with status " + std::to_string(status) + ":\n" + session.Tail());
  if (!fs::exists(folder / "CD.CMP") || fs::exists(folder / "CD.DBF"))
    Die("shut-down did not leave only CD.CMP");
  if (sample) {
    sample->shutdown = Seconds(end - esc);
    sample->esc_to_box = Seconds(box - esc);
    sample->box_to_end = Seconds(end - box);
  }
}

std::vector<size_t> ParseSizes(const std::string& text) {
  std::vector<size_t> sizes;
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    sizes.push_back(std::stoul(text.substr(from, comma - from)));
    from = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) Die("usage: shell_bench DISCOTEL [--sizes 1000,10000,100000] [--runs N] [--work DIR]");
  const std::string program = fs::absolute(argv[1]).string();
  std::vector<size_t> sizes = {1000, 10000, 100000};
  int runs = 0;
  fs::path work = fs::temp_directory_path() / ("discotel-shell-bench-" + std::to_string(getpid()));
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--sizes")
      sizes = ParseSizes(argv[i + 1]);
    else if (flag == "--runs")
      runs = std::atoi(argv[i + 1]);
    else if (flag == "--work")
      work = argv[i + 1];
    else
      Die("unknown option " + flag);
  }
  if (!fs::exists(program)) Die(program + " not found");
  // The program's terminal and escape delay are those of an ordinary
  // session; gzip is indifferent to them.
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("ESCDELAY");
  // The program looks for FIELDS.DBF only when there is no table; the
  // folder is given one all the same, as beside a real installation.
  const fs::path fields = fs::path(program).parent_path() / "FIELDS.DBF";

  std::map<size_t, std::vector<Sample>> results;
  std::map<size_t, uintmax_t> table_bytes, archive_bytes, gzip_bytes, pigz_bytes;
  // Everything this driver starts may run on the same processors.
  const int processors = static_cast<int>(facilities::UsableProcessors());
  // The encoder's threads: one per processor, up to sixteen.
  const std::string pigz_threads = std::to_string(std::min(processors, 16));
  for (size_t cds : sizes) {
    const fs::path folder = work / ("cds-" + std::to_string(cds));
    const fs::path ref = work / ("gzip-" + std::to_string(cds));
    const fs::path ref_sync = work / ("gzip-sync-" + std::to_string(cds));
    fs::remove_all(folder);
    fs::remove_all(ref);
    fs::remove_all(ref_sync);
    fs::create_directories(folder);
    fs::create_directories(ref);
    fs::create_directories(ref_sync);
    {
      std::vector<uint8_t> table = bench::GenerateCatalogue(cds);
      for (const fs::path& where : {folder, ref, ref_sync}) {
        std::ofstream out(where / "CD.DBF", std::ios::binary);
        out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
      }
    }
    if (fs::exists(fields)) fs::copy_file(fields, folder / "FIELDS.DBF");
    table_bytes[cds] = fs::file_size(ref / "CD.DBF");
    const fs::path original = work / "original.DBF";
    fs::copy_file(ref / "CD.DBF", original, fs::copy_options::overwrite_existing);
    // Long enough for the untimed first run to build all eight indexes.
    const double limit = 60.0 + static_cast<double>(cds) / 200.0;
    std::fprintf(stderr, "%zu CDs: %ju bytes; first run builds the indexes\n", cds, table_bytes[cds]);
    RunProgram(program, folder, limit, nullptr);
    archive_bytes[cds] = fs::file_size(folder / "CD.CMP");

    const int n = runs > 0 ? runs : (cds >= 100000 ? 3 : 5);
    for (int r = 0; r < n; ++r) {
      Sample s;
      RunProgram(program, folder, limit, &s, r == 0 ? &original : nullptr);
      // gzip and gunzip file to file, as the program works.
      s.gzip = TimeCommand({"gzip", "-6", "-c", (ref / "CD.DBF").string()}, ref / "CD.DBF.gz");
      s.pigz =
          TimeCommand({"pigz", "-6", "-p", pigz_threads, "-c", (ref / "CD.DBF").string()}, ref / "pigz.gz");
      s.gunzip = TimeCommand({"gunzip", "-c", (ref / "CD.DBF.gz").string()}, ref / "out.DBF");
      s.gzip_sync = TimeCommand({"gzip", "-6", "-k", "-f", "--synchronous", (ref_sync / "CD.DBF").string()},
                                std::nullopt);
      fs::remove(ref_sync / "CD.DBF");
      s.gunzip_sync = TimeCommand({"gunzip", "-k", "-f", "--synchronous", (ref_sync / "CD.DBF.gz").string()},
                                  std::nullopt);
      if (r == 0) {
        if (!SameBytes(ref / "out.DBF", original) || !SameBytes(ref_sync / "CD.DBF", original)) {
          Die("gunzip did not give the table back");
        }
        gzip_bytes[cds] = fs::file_size(ref / "CD.DBF.gz");
        pigz_bytes[cds] = fs::file_size(ref / "pigz.gz");
      }
      std::fprintf(stderr,
                   "  run %d: start-up %.3f s (gunzip %.3f), shut-down %.3f s (gzip -6 %.3f, pigz -6 %.3f)\n",
                   r + 1, s.startup, s.gunzip, s.shutdown, s.gzip, s.pigz);
      results[cds].push_back(s);
    }
    fs::remove_all(ref);
    fs::remove_all(ref_sync);
  }

  auto med = [&](size_t cds, double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : results[cds]) v.push_back(s.*field);
    return Median(v);
  };
  std::printf(
      "%d processors (pigz -p %s); medians in seconds, program and tools interleaved run by run; "
      "ratios are the program's time over the tool's.\n\n",
      processors, pigz_threads.c_str());
  std::printf(
      "| CDs | CD.DBF MB | CD.CMP MB | .gz MB | CMP / gz | runs | start-up | start->terminal | gunzip | "
      "ratio | "
      "gunzip sync | shut-down | Esc->box | box->end | gzip -6 | ratio | gzip -6 sync | pigz -6 | ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t cds : sizes) {
    double up = med(cds, &Sample::startup), gunzip = med(cds, &Sample::gunzip);
    double down = med(cds, &Sample::shutdown), gzip = med(cds, &Sample::gzip);
    std::printf(
        "| %zu | %.1f | %.1f | %.1f | %.3f | %zu | %.3f | %.3f | %.3f | %.2f | %.3f | %.3f | %.3f | %.3f | "
        "%.3f | %.2f | %.3f | %.3f | %.2f |\n",
        cds, table_bytes[cds] / 1e6, archive_bytes[cds] / 1e6, gzip_bytes[cds] / 1e6,
        static_cast<double>(archive_bytes[cds]) / static_cast<double>(gzip_bytes[cds]), results[cds].size(),
        up, med(cds, &Sample::to_terminal), gunzip, up / gunzip, med(cds, &Sample::gunzip_sync), down,
        med(cds, &Sample::esc_to_box), med(cds, &Sample::box_to_end), gzip, down / gzip,
        med(cds, &Sample::gzip_sync), med(cds, &Sample::pigz), down / med(cds, &Sample::pigz));
  }
  for (size_t i = 1; i < sizes.size(); ++i) {
    size_t a = sizes[i - 1], b = sizes[i];
    double scale = static_cast<double>(b) / static_cast<double>(a);
    std::printf("\n%zu / %zu CDs (table %.1fx): start-up %.2fx, shut-down %.2fx, gunzip %.2fx, gzip -6 %.2fx",
                b, a, scale, med(b, &Sample::startup) / med(a, &Sample::startup),
                med(b, &Sample::shutdown) / med(a, &Sample::shutdown),
                med(b, &Sample::gunzip) / med(a, &Sample::gunzip),
                med(b, &Sample::gzip) / med(a, &Sample::gzip));
  }
  std::printf("\n");
  fs::remove_all(work);
  return 0;
}
