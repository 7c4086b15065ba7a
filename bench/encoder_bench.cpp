// The archive's encoder on one thread against the gzip program at level 6,
// file to file on the same generated table: the encoder reads the table
// with read(2) in pieces and writes its stream to a file, as the gzip
// process reads its input and writes the .gz. Both run in turn, round by
// round (the order swapped every round), so that a change in the
// machine's load falls on both. The stream is expanded again once, untimed,
// and must give back the table.
//
// taskset -c 3 build-bench/bench/encoder_bench              # 10,000 and 100,000 CDs
// taskset -c 3 build-bench/bench/encoder_bench 10000 --rounds 15
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/catalogue_generator.h"
#include "facilities/processors.h"
#include "store/archive/codec.h"

extern char** environ;

namespace {

// The encoder on one thread, `in` to `out`; its stream's size.
size_t EncodeFile(const std::string& in, const std::string& out) {
  int source = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  int target = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (source < 0 || target < 0) {
    std::fprintf(stderr, "encoder_bench: cannot open %s or %s\n", in.c_str(), out.c_str());
    std::exit(1);
  }
  size_t written = 0;
  store::archive::ImplodeOptions options;
  options.threads = 1;
  facilities::Status status = store::archive::Implode(
      [source](std::span<uint8_t> buffer) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        return got > 0 ? static_cast<size_t>(got) : size_t{0};
      },
      [target, &written](std::span<const uint8_t> piece) {
        written += piece.size();
        return ::write(target, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
      },
      options);
  ::close(source);
  ::close(target);
  bench::Check(status, "encoder");
  return written;
}

// `gzip -6 -c in > out`, started directly (no shell in between).
void GzipFile(const std::string& in, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = "gzip", level = "-6", to_stdout = "-c";
  std::vector<char*> argv = {program.data(), level.data(), to_stdout.data(), const_cast<char*>(in.c_str()),
                             nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "gzip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "encoder_bench: gzip -6 failed\n");
    std::exit(1);
  }
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "encoder_bench: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(f);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  int rounds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  std::printf("%u processors; the encoder on one thread, gzip -6 one process; medians in seconds, "
              "the two in turn, round by round\n",
              facilities::UsableProcessors());
  std::printf("%8s %6s %10s %10s %10s %12s %12s %9s %13s\n", "CDs", "rounds", "table MB", "encoder",
              "gzip -6", "encoder/gzip", "(min..max)", "CD.CMP MB", "CMP / .gz");
  for (size_t cds : sizes) {
    const std::string dir = bench::FreshFolder("encoder_bench", cds);
    const std::string table = dir + "/CD.DBF", packed = dir + "/CD.CMP", gz = dir + "/CD.DBF.gz";
    std::vector<uint8_t> input = bench::GenerateCatalogue(cds);
    bench::WriteFile(table, input);
    const int n = rounds > 0 ? rounds : cds >= 100000 ? 5 : 9;
    std::vector<double> ours, gzip, ratios;
    size_t stream = 0;
    for (int round = 0; round < n; ++round) {
      double ours_time = 0, gzip_time = 0;
      for (int turn = 0; turn < 2; ++turn) {
        bool ours_now = (turn == 0) == (round % 2 == 0);
        bench::Clock::time_point start = bench::Clock::now();
        if (ours_now) {
          stream = EncodeFile(table, packed);
          ours_time = bench::Seconds(start);
        } else {
          GzipFile(table, gz);
          gzip_time = bench::Seconds(start);
        }
      }
      ours.push_back(ours_time);
      gzip.push_back(gzip_time);
      ratios.push_back(ours_time / gzip_time);
    }
    auto back = store::archive::ExplodeBytes(ReadWhole(packed));
    if (!back.ok() || back.value() != input) {
      std::fprintf(stderr, "encoder_bench: the stream did not expand to the table\n");
      return 1;
    }
    const double gz_size = static_cast<double>(std::filesystem::file_size(gz));
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.2f..%.2f", *low, *high);
    std::printf("%8zu %6d %10.1f %10.3f %10.3f %12.2f %12s %9.2f %13.3f\n", cds, n,
                static_cast<double>(input.size()) / 1e6, bench::Median(ours), bench::Median(gzip),
                bench::Median(ratios), spread, static_cast<double>(stream) / 1e6,
                static_cast<double>(stream) / gz_size);
    std::filesystem::remove_all(dir);
  }
  return 0;
}
