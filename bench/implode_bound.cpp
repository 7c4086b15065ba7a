// The smallest stream the implode format allows for an input: since every
// code of the format is fixed, the cost of a token does not depend on what
// came before, and the cheapest stream is a shortest path from the first
// byte to the last in which every copy the format can express (every
// distance the dictionary reaches, every length from 2 to 518) is an edge.
// This program walks that path exactly, writes the stream it describes,
// expands it again with this codec and with libstorm to show that it is a
// real stream of that size, and prints it beside libstorm's and this
// encoder's sizes for the same input.
//
// build-bench/bench/implode_bound                (the 10,000-CD table)
// build-bench/bench/implode_bound --cds 1000
// build-bench/bench/implode_bound --file CD.DBF
//
// Coding 1 and dictionary 4096, as the archive writes. The search costs
// about 4,096 steps per input byte: a minute or so for the 24 MB table.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "bench/catalogue_generator.h"
#include "store/archive/bit_writer.h"
#include "store/archive/code_tables.h"
#include "store/archive/codec.h"
#include "store/archive/implode_format.h"
#include "store/archive/storm_oracle_testing.h"

namespace {

using namespace store::archive;
using Bytes = std::vector<uint8_t>;

constexpr int kDictionaryCode = 6;
constexpr int kWindow = 64 << kDictionaryCode;
constexpr int kGroupSize = 1 << kDictionaryCode;  // distances sharing one high part
constexpr int kGroups = kWindow / kGroupSize;

struct Step {
  uint16_t length;    // 1 for a literal
  uint16_t distance;  // for copies
};

struct Costs {
  std::array<uint32_t, kLiteralSymbols> literal{};
  std::array<uint32_t, kMaxCopyLength + 1> length{};
  std::array<uint32_t, kGroups> far{};               // copies of 3 or more, by high part
  std::array<uint32_t, kShortCopyReach + 1> near{};  // copies of 2, by distance
};

Costs MakeCosts(const CodeTables& tables) {
  Costs c;
  for (int byte = 0; byte < kLiteralSymbols; ++byte) c.literal[byte] = 1u + tables.literal[byte].length;
  for (int length = kMinCopyLength; length <= kMaxCopyLength; ++length) {
    int symbol = kLengthSymbols - 1;
    while (kLengthBase[symbol] > length) --symbol;
    c.length[length] = 1u + tables.length[symbol].length + kLengthExtraBits[symbol];
  }
  for (int g = 0; g < kGroups; ++g) c.far[g] = tables.distance[g].length + kDictionaryCode;
  for (size_t d = 1; d <= kShortCopyReach; ++d) {
    c.near[d] = tables.distance[(d - 1) >> kShortCopyLowBits].length + kShortCopyLowBits;
  }
  return c;
}

// The cheapest path, walked from the end: cost[p] is the fewest bits that
// encode input[p..], and steps[p] the token that begins that encoding.
// match[j] holds the length of the match at distance kWindow - j, updated
// from the one a byte later.
std::vector<Step> CheapestPath(const Bytes& input, const Costs& c, uint64_t* bits) {
  const size_t n = input.size();
  std::vector<uint32_t> cost(n + 1, 0);
  std::vector<Step> steps(n);
  std::vector<uint16_t> match(kWindow, 0);
  const uint8_t* data = input.data();
  std::array<int, kGroups> order{};
  for (int g = 0; g < kGroups; ++g) order[g] = g;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return c.far[a] < c.far[b]; });

  for (size_t p = n; p-- > 0;) {
    uint16_t* m = match.data();
    const uint8_t byte = data[p];
    // Distances beyond p reach before the start.
    int first = p >= static_cast<size_t>(kWindow) ? 0 : kWindow - static_cast<int>(p);
    if (first > 0) m[first - 1] = 0;
    // from[k] is the byte at distance kWindow - first - k.
    const uint8_t* from = data + (p + first - kWindow);
    uint16_t* lengths = m + first;
    for (int k = 0; k < kWindow - first; ++k) {
      uint16_t next = static_cast<uint16_t>(std::min<int>(lengths[k] + 1, kMaxCopyLength));
      lengths[k] = from[k] == byte ? next : 0;
    }

    uint32_t best = c.literal[byte] + cost[p + 1];
    Step step{1, 0};
    // Copies of 2: the cheapest distance within reach whose match is 2 long.
    for (int d = 1; d <= static_cast<int>(kShortCopyReach) && d <= static_cast<int>(p); ++d) {
      if (m[kWindow - d] >= 2) {
        uint32_t total = c.length[2] + c.near[d] + cost[p + 2];
        if (total < best) best = total, step = {2, static_cast<uint16_t>(d)};
      }
    }
    // Longer copies: the distances of one high part cost the same, so only
    // each part's longest match matters; taking the parts cheapest first,
    // each covers the lengths the cheaper ones do not reach.
    std::array<uint16_t, kGroups> longest{};
    std::array<uint16_t, kGroups> where{};
    for (int g = 0; g < kGroups; ++g) {
      int lo = kWindow - (g + 1) * kGroupSize;  // j of distance (g + 1) * 64
      uint16_t top = 0;
      int at = 0;
      for (int j = lo; j < lo + kGroupSize; ++j) {
        if (m[j] > top) top = m[j], at = j;
      }
      longest[g] = top;
      where[g] = static_cast<uint16_t>(kWindow - at);
    }
    int covered = 2;
    for (int g : order) {
      int top = longest[g];
      for (int length = covered + 1; length <= top; ++length) {
        uint32_t total = c.length[length] + c.far[g] + cost[p + length];
        if (total < best) best = total, step = {static_cast<uint16_t>(length), where[g]};
      }
      covered = std::max(covered, top);
    }
    cost[p] = best;
    steps[p] = step;
  }
  *bits = cost[0];
  return steps;
}

Bytes WriteStream(const Bytes& input, const std::vector<Step>& steps, const CodeTables& tables) {
  Bytes out = {static_cast<uint8_t>(LiteralCoding::kCoded), kDictionaryCode};
  BitWriter writer(out);
  auto put_length = [&](int length) {
    int symbol = kLengthSymbols - 1;
    while (kLengthBase[symbol] > length) --symbol;
    writer.Put(kCopyFlag, 1);
    writer.Put(tables.length[symbol].bits, tables.length[symbol].length);
    writer.Put(static_cast<uint32_t>(length - kLengthBase[symbol]), kLengthExtraBits[symbol]);
  };
  for (size_t p = 0; p < input.size(); p += steps[p].length) {
    const Step& s = steps[p];
    if (s.length == 1) {
      writer.Put(kLiteralFlag, 1);
      writer.Put(tables.literal[input[p]].bits, tables.literal[input[p]].length);
      continue;
    }
    put_length(s.length);
    int low_bits = s.length == kMinCopyLength ? kShortCopyLowBits : kDictionaryCode;
    uint32_t stored = s.distance - 1u;
    const Code& high = tables.distance[stored >> low_bits];
    writer.Put(high.bits, high.length);
    writer.Put(stored & ((1u << low_bits) - 1), low_bits);
  }
  // The end code: length symbol 15 with extra value 255.
  writer.Put(kCopyFlag, 1);
  writer.Put(tables.length[kLengthSymbols - 1].bits, tables.length[kLengthSymbols - 1].length);
  writer.Put(0xFF, kLengthExtraBits[kLengthSymbols - 1]);
  writer.Finish();
  return out;
}

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "implode_bound: cannot read %s\n", path);
    std::exit(1);
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  Bytes input;
  std::string what = "generated table of 10000 CDs";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--cds" && i + 1 < argc) {
      size_t cds = std::strtoul(argv[++i], nullptr, 10);
      input = bench::GenerateCatalogue(cds);
      what = "generated table of " + std::to_string(cds) + " CDs";
    } else if (arg == "--file" && i + 1 < argc) {
      what = argv[++i];
      input = ReadFile(argv[i]);
    } else {
      std::fprintf(stderr, "usage: implode_bound [--cds N | --file PATH]\n");
      return 2;
    }
  }
  if (input.empty() && what.starts_with("generated table of 10000")) input = bench::GenerateCatalogue(10000);

  const CodeTables& tables = Tables();
  auto started = std::chrono::steady_clock::now();
  uint64_t bits = 0;
  std::vector<Step> steps = CheapestPath(input, MakeCosts(tables), &bits);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  Bytes cheapest = WriteStream(input, steps, tables);
  uint64_t end_bits = 1u + tables.length[kLengthSymbols - 1].length + 8u;
  uint64_t expected = kHeaderSize + (bits + end_bits + 7) / 8;
  auto ours_back = ExplodeBytes(cheapest);
  unsigned storm_status = 1;
  Bytes storm_back = testing::StormExplode(cheapest, &storm_status);
  if (cheapest.size() != expected || !ours_back.ok() || ours_back.value() != input || storm_status != 0 ||
      storm_back != input) {
    std::fprintf(stderr, "implode_bound: the cheapest stream did not check out (%zu bytes, %llu expected)\n",
                 cheapest.size(), static_cast<unsigned long long>(expected));
    return 1;
  }

  Bytes storm = testing::StormImplode(input, 1, 4096);
  Bytes ours = ImplodeBytes(input).value();
  auto line = [&](const char* name, size_t size) {
    std::printf("%-34s %12zu bytes  %6.2f %%  %.4f of libstorm's\n", name, size,
                100.0 * static_cast<double>(size) / static_cast<double>(input.size()),
                static_cast<double>(size) / static_cast<double>(storm.size()));
  };
  std::printf("input: %s, %zu bytes; coding 1, dictionary 4096\n", what.c_str(), input.size());
  line("libstorm", storm.size());
  line("this encoder (default settings)", ours.size());
  line("smallest stream the format allows", cheapest.size());
  std::printf(
      "(the smallest stream was found in %.1f s, written, and expanded back to the input by this\n"
      " decoder and by libstorm)\n",
      seconds);
  return 0;
}
