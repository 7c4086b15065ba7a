// Compressed size and speed of this codec and of libstorm, side by side in
// one run, on the 10,000-CD catalogue table and on 1 MB of random bytes
// (and, for compression, the 100,000-CD table); zlib's deflate at level 6
// (gzip -6's method and level) on the same bytes; and the peak memory the streaming
// codec allocates, for three input sizes. Every compressor runs on one
// thread, as libstorm and zlib do; this encoder on as many threads as it
// may use is the figure beside.
//
// taskset -c 3 build-bench/bench/archive_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "bench/catalogue_generator.h"
#include "store/archive/codec.h"
#include "store/archive/storm_oracle_testing.h"

namespace {

// Heap use of the process, to show the codec's peak does not grow with
// the input.
std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  size_t now = g_current += size;
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  g_current -= *reinterpret_cast<size_t*>(base);
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using Bytes = std::vector<uint8_t>;
using store::archive::testing::StormExplode;
using store::archive::testing::StormImplode;

const Bytes& Table() {
  static const Bytes table = bench::GenerateCatalogue(10000);
  return table;
}

const Bytes& Random() {
  static const Bytes random = [] {
    std::mt19937 gen(1);
    Bytes out(1 << 20);
    for (uint8_t& b : out) b = static_cast<uint8_t>(gen());
    return out;
  }();
  return random;
}

const Bytes& LargeTable() {
  static const Bytes table = bench::GenerateCatalogue(100000);
  return table;
}

const Bytes& Input(int which) { return which == 0 ? Table() : which == 1 ? Random() : LargeTable(); }

void SetCounters(benchmark::State& state, const Bytes& input, size_t packed) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["ratio_pct"] = 100.0 * static_cast<double>(packed) / static_cast<double>(input.size());
  state.counters["packed_bytes"] = static_cast<double>(packed);
}

// One thread, as the other compressors here.
void BM_ImplodeOurs(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  store::archive::ImplodeOptions options;
  options.threads = 1;
  size_t packed = 0;
  for (auto _ : state) {
    auto out = store::archive::ImplodeBytes(input, options);
    packed = out.value().size();
    benchmark::DoNotOptimize(out.value().data());
  }
  SetCounters(state, input, packed);
}

// As many threads as the process may run on, up to sixteen (the stream is
// the same).
void BM_ImplodeOursThreaded(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  size_t packed = 0;
  for (auto _ : state) {
    auto out = store::archive::ImplodeBytes(input);
    packed = out.value().size();
    benchmark::DoNotOptimize(out.value().data());
  }
  SetCounters(state, input, packed);
}

void BM_ImplodeStorm(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  size_t packed = 0;
  for (auto _ : state) {
    Bytes out = StormImplode(input, 1, 4096);
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, input, packed);
}

// zlib's deflate at level 6 into a gzip wrapper (the format gzip -6
// writes, its CRC included), the whole input at once.
void BM_DeflateLevel6(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  size_t packed = 0;
  for (auto _ : state) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      state.SkipWithError("deflateInit2 failed");
      return;
    }
    Bytes out(deflateBound(&z, static_cast<uLong>(input.size())));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&z, Z_FINISH);
    packed = z.total_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
      state.SkipWithError("deflate did not finish");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, input, packed);
}

void BM_ExplodeOurs(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  Bytes stream = StormImplode(input, 1, 4096);  // both decoders read the same stream
  for (auto _ : state) {
    auto out = store::archive::ExplodeBytes(stream);
    benchmark::DoNotOptimize(out.value().data());
  }
  SetCounters(state, input, stream.size());
}

void BM_ExplodeStorm(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  Bytes stream = StormImplode(input, 1, 4096);
  for (auto _ : state) {
    Bytes out = StormExplode(stream);
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, input, stream.size());
}

// Our decoder on our own stream, its output taken piece by piece as the
// catalogue's readers take it (a running sum of each piece's first byte, so
// that nothing is gathered): the decoder's own speed.
void BM_ExplodeOursStreaming(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  Bytes stream = store::archive::ImplodeBytes(input).value();
  for (auto _ : state) {
    size_t at = 0;
    uint64_t seen = 0;
    auto status = store::archive::Explode(
        [&](std::span<uint8_t> buffer) {
          size_t n = std::min(buffer.size(), stream.size() - at);
          std::copy_n(stream.begin() + static_cast<long>(at), n, buffer.begin());
          at += n;
          return n;
        },
        [&](std::span<const uint8_t> piece) {
          seen += piece.size() + piece[0];
          return true;
        });
    if (!status.ok()) state.SkipWithError("the stream did not expand");
    benchmark::DoNotOptimize(seen);
  }
  SetCounters(state, input, stream.size());
}

// Our decoder on our own stream.
void BM_ExplodeOursOwnStream(benchmark::State& state) {
  const Bytes& input = Input(static_cast<int>(state.range(0)));
  Bytes stream = store::archive::ImplodeBytes(input).value();
  for (auto _ : state) {
    auto out = store::archive::ExplodeBytes(stream);
    benchmark::DoNotOptimize(out.value().data());
  }
  SetCounters(state, input, stream.size());
}

// Peak heap while the callback codec runs over `range(0)` hundred CDs, the input
// produced and the output consumed piece by piece (neither held whole).
void BM_StreamingPeakMemory(benchmark::State& state) {
  Bytes unit = bench::GenerateCatalogue(100);
  size_t repeats = static_cast<size_t>(state.range(0));
  size_t peak_implode = 0, peak_explode = 0;
  for (auto _ : state) {
    Bytes stream_head;  // enough of the stream to decode again below
    auto source = [&unit, repeats, n = size_t{0}, at = size_t{0}](std::span<uint8_t> buffer) mutable {
      if (n == repeats) return size_t{0};
      size_t k = std::min(buffer.size(), unit.size() - at);
      std::copy_n(unit.begin() + static_cast<long>(at), k, buffer.begin());
      at += k;
      if (at == unit.size()) at = 0, ++n;
      return k;
    };
    size_t packed = 0;
    size_t base = g_current.load();
    g_peak = base;
    auto status = store::archive::Implode(source, [&](std::span<const uint8_t> p) {
      packed += p.size();
      return true;
    });
    peak_implode = g_peak.load() - base;
    benchmark::DoNotOptimize(status.ok());
    state.counters["input_MB"] = static_cast<double>(repeats * unit.size()) / 1e6;
    state.counters["packed_MB"] = static_cast<double>(packed) / 1e6;

    // Decode a stream made of the same repeated unit, also fed piece by piece.
    Bytes stream = store::archive::ImplodeBytes(Bytes(unit.begin(), unit.end())).value();
    base = g_current.load();
    g_peak = base;
    size_t reads = 0;
    auto stream_source = [&](std::span<uint8_t> buffer) {
      size_t k = std::min(buffer.size(), stream.size() - reads);
      std::copy_n(stream.begin() + static_cast<long>(reads), k, buffer.begin());
      reads += k;
      return k;
    };
    status = store::archive::Explode(stream_source, [](std::span<const uint8_t>) { return true; });
    peak_explode = g_peak.load() - base;
  }
  state.counters["implode_peak_KB"] = static_cast<double>(peak_implode) / 1024.0;
  state.counters["explode_peak_KB"] = static_cast<double>(peak_explode) / 1024.0;
}

// range(0): 0 = the 10,000-CD table (about 24 MB), 1 = 1 MB of random
// bytes, 2 = the 100,000-CD table (about 243 MB).
BENCHMARK(BM_ImplodeOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImplodeOursThreaded)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImplodeStorm)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeflateLevel6)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExplodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExplodeStorm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExplodeOursStreaming)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExplodeOursOwnStream)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamingPeakMemory)->Arg(4)->Arg(100)->Arg(400)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
