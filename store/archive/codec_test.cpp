#include "store/archive/codec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "bench/catalogue_generator.h"
#include "store/archive/bit_writer.h"
#include "store/archive/code_tables.h"
#include "store/archive/storm_oracle_testing.h"

namespace store::archive {
namespace {

using Bytes = std::vector<uint8_t>;
using facilities::Status;

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Explode(const Bytes& stream) {
  auto result = ExplodeBytes(stream);
  EXPECT_TRUE(result.ok()) << result.status().ToString();
  return result.ok() ? result.value() : Bytes{};
}

Bytes Implode(const Bytes& input, LiteralCoding coding, size_t dictionary_size) {
  ImplodeOptions options;
  options.coding = coding;
  options.dictionary_size = dictionary_size;
  auto result = ImplodeBytes(input, options);
  EXPECT_TRUE(result.ok()) << result.status().ToString();
  return result.ok() ? result.value() : Bytes{};
}

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

struct Combination {
  LiteralCoding coding;
  size_t dictionary_size;
};
constexpr Combination kCombinations[] = {
    {LiteralCoding::kPlain, 1024}, {LiteralCoding::kPlain, 2048}, {LiteralCoding::kPlain, 4096},
    {LiteralCoding::kCoded, 1024}, {LiteralCoding::kCoded, 2048}, {LiteralCoding::kCoded, 4096},
};

std::string Describe(const Combination& c) {
  return "coding " + std::to_string(static_cast<int>(c.coding)) + ", dictionary " +
         std::to_string(c.dictionary_size);
}

struct Sample {
  const char* name;
  Bytes data;
};

// Inputs that reach the codec's corners: no data, one byte, every byte
// value, runs longer than the longest copy, text, incompressible data, a
// repeat exactly one dictionary back, and a realistic table.
std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  samples.push_back({"empty", {}});
  samples.push_back({"one byte", {0x41}});
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  Bytes all_twice = all;
  all_twice.insert(all_twice.end(), all.rbegin(), all.rend());
  all_twice.insert(all_twice.end(), all.begin(), all.end());
  samples.push_back({"all byte values", all_twice});
  Bytes runs(3000, ' ');
  runs.insert(runs.end(), 1037, 'A');
  runs.insert(runs.end(), 519, '\0');
  runs.insert(runs.end(), 518, '\xff');
  samples.push_back({"long runs", runs});
  samples.push_back({"random", RandomBytes(70000, 7)});
  for (size_t window : {1024, 2048, 4096}) {
    Bytes block = RandomBytes(window, static_cast<uint32_t>(window));
    Bytes repeated = block;
    repeated.insert(repeated.end(), block.begin(), block.end());
    repeated.insert(repeated.end(), block.begin(), block.begin() + 300);
    samples.push_back({"repeat one dictionary back", repeated});
  }
  samples.push_back({"catalogue table", bench::GenerateCatalogue(40)});
  return samples;
}

TEST(CodeTablesTest, CodesMatchTheFormatsPublishedRows) {
  const CodeTables& t = Tables();
  struct Row {
    Code got;
    Code want;
  };
  const Row rows[] = {
      {t.literal[0x00], {0x0490, 11}}, {t.literal[0x20], {0x000F, 4}},  {t.literal[0x41], {0x0031, 6}},
      {t.literal[0x1A], {0x1240, 13}}, {t.literal[0xFF], {0x0000, 13}}, {t.literal[0x0D], {0x0022, 7}},
      {t.length[0], {0x05, 3}},        {t.length[1], {0x03, 2}},        {t.length[15], {0x00, 7}},
      {t.distance[0], {0x03, 2}},      {t.distance[1], {0x0D, 4}},      {t.distance[48], {0xF0, 8}},
      {t.distance[63], {0x00, 8}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.got.bits, row.want.bits);
    EXPECT_EQ(row.got.length, row.want.length);
  }
}

struct Example {
  const char* name;
  Bytes stream;
  Bytes output;
};

std::vector<Example> PublishedExamples() {
  return {
      {"AIAI coding 0", {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}, FromText("AIAIAIAIAIAIA")},
      {"AIAI coding 1", {0x01, 0x06, 0x62, 0x41, 0xf2, 0x20, 0xe0, 0x1f}, FromText("AIAIAIAIAIAIA")},
      {"HELLO",
       {0x01, 0x06, 0x50, 0x5c, 0x3e, 0x9f, 0x8b, 0xef, 0x63, 0x36, 0x40, 0x19, 0xf0, 0x0f},
       FromText("HELLO, HELLO, HELLO!")},
      {"one byte", {0x01, 0x06, 0xe2, 0x80, 0x7f}, FromText("A")},
      {"empty, 5 bytes", {0x01, 0x06, 0x01, 0xff, 0x00}, {}},
  };
}

TEST(ExplodeTest, ReadsPublishedStreams) {
  auto examples = PublishedExamples();
  examples.push_back({"empty, 4 bytes", {0x01, 0x06, 0x01, 0xff}, {}});
  examples.push_back({"1000 A, distance 1",
                      {0x01, 0x06, 0xe2, 0x00, 0xfe, 0x81, 0x80, 0xed, 0x81, 0x80, 0x7f},
                      Bytes(1000, 'A')});
  examples.push_back({"1000 A, distance 2",
                      {0x01, 0x06, 0x62, 0x71, 0x00, 0xff, 0x41, 0x80, 0xf6, 0x41, 0xc0, 0x3f},
                      Bytes(1000, 'A')});
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(Explode(example.stream), example.output);
  }
}

TEST(ImplodeTest, WritesTheOnlySensibleStreamForTinyInputs) {
  struct Case {
    Bytes input;
    LiteralCoding coding;
    size_t dictionary_size;
    Bytes stream;
  };
  auto examples = PublishedExamples();
  const Case cases[] = {
      {examples[0].output, LiteralCoding::kPlain, 1024, examples[0].stream},
      {examples[1].output, LiteralCoding::kCoded, 4096, examples[1].stream},
      {examples[2].output, LiteralCoding::kCoded, 4096, examples[2].stream},
      {examples[3].output, LiteralCoding::kCoded, 4096, examples[3].stream},
      {{}, LiteralCoding::kCoded, 4096, examples[4].stream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input.begin(), c.input.end()));
    EXPECT_EQ(Implode(c.input, c.coding, c.dictionary_size), c.stream);
  }
}

TEST(ImplodeTest, RefusesOptionsTheFormatCannotCarry) {
  ImplodeOptions options;
  options.dictionary_size = 8192;
  EXPECT_EQ(ImplodeBytes(Bytes{1}, options).status().kind(), facilities::Status::Kind::kInvalidInput);
  options.dictionary_size = 4096;
  options.coding = static_cast<LiteralCoding>(2);
  EXPECT_EQ(ImplodeBytes(Bytes{1}, options).status().kind(), facilities::Status::Kind::kInvalidInput);
}

TEST(CodecTest, RoundTripsEverySampleInEveryCombination) {
  for (const Sample& sample : Samples()) {
    for (const Combination& c : kCombinations) {
      SCOPED_TRACE(std::string(sample.name) + ", " + Describe(c));
      Bytes stream = Implode(sample.data, c.coding, c.dictionary_size);
      ASSERT_GE(stream.size(), kMinStreamSize);
      EXPECT_EQ(stream[0], static_cast<uint8_t>(c.coding));
      EXPECT_EQ(DictionarySize(stream[1]), c.dictionary_size);
      EXPECT_EQ(Explode(stream), sample.data);
    }
  }
}

TEST(CodecTest, RoundTripsSeveralMegabytes) {
  Bytes table = bench::GenerateCatalogue(1300);  // about 3 MB
  Bytes random = RandomBytes(1 << 19, 3);
  table.insert(table.begin() + 1000000, random.begin(), random.end());
  for (const Combination& c : kCombinations) {
    SCOPED_TRACE(Describe(c));
    Bytes stream = Implode(table, c.coding, c.dictionary_size);
    EXPECT_LT(stream.size(), table.size() / 3);
    EXPECT_EQ(Explode(stream), table);
  }
}

// The input is encoded in chunks side by side: the stream must not depend
// on how many threads there are (with two, the four chunks in flight are
// reused), and copies must reach back across the place where one chunk
// ends and the next begins.
TEST(CodecTest, JoinsChunksIntoOneStream) {
  Bytes block = RandomBytes(4000, 11);
  Bytes input;
  while (input.size() < 5 * kImplodeChunk + 5000) input.insert(input.end(), block.begin(), block.end());
  ImplodeOptions options;
  options.coding = LiteralCoding::kPlain;
  options.threads = 1;
  Bytes stream = ImplodeBytes(input, options).value();
  EXPECT_EQ(Explode(stream), input);
  // The block's first appearance is literals of 9 bits, and every later one
  // is copies, a few bits each: well under four appearances' worth of
  // literals. Each of the six chunks starting afresh would write six.
  EXPECT_LT(stream.size(), 4 * block.size() * 9 / 8);
  for (int threads : {2, 3, 16}) {
    options.threads = threads;
    EXPECT_EQ(ImplodeBytes(input, options).value(), stream) << threads << " threads";
  }
}

// The codec must not depend on how the callbacks cut the data: pieces of a
// few bytes and of the largest size must give the same results.
TEST(CodecTest, StreamsThroughCallbacksOfAnyPieceSize) {
  Bytes input = bench::GenerateCatalogue(30);
  Bytes whole = Implode(input, LiteralCoding::kCoded, 4096);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    auto reader = [piece](const Bytes& from) {
      return [&from, piece, at = size_t{0}](std::span<uint8_t> buffer) mutable {
        size_t n = std::min({buffer.size(), piece, from.size() - at});
        std::copy_n(from.begin() + static_cast<long>(at), n, buffer.begin());
        at += n;
        return n;
      };
    };
    size_t largest_write = 0;
    Bytes stream;
    ASSERT_TRUE(archive::Implode(reader(input), [&](std::span<const uint8_t> p) {
                  largest_write = std::max(largest_write, p.size());
                  stream.insert(stream.end(), p.begin(), p.end());
                  return true;
                }).ok());
    EXPECT_EQ(stream, whole);
    Bytes output;
    ASSERT_TRUE(archive::Explode(reader(stream), [&](std::span<const uint8_t> p) {
                  largest_write = std::max(largest_write, p.size());
                  output.insert(output.end(), p.begin(), p.end());
                  return true;
                }).ok());
    EXPECT_EQ(output, input);
    EXPECT_LE(largest_write, kPieceSize);
  }
}

TEST(CodecTest, StopsWhenTheOutputIsRefused) {
  Bytes input = RandomBytes(100000, 5);
  WriteFn refuse = [](std::span<const uint8_t>) { return false; };
  size_t at = 0;
  ReadFn read = [&](std::span<uint8_t> buffer) {
    size_t n = std::min(buffer.size(), input.size() - at);
    std::copy_n(input.begin() + static_cast<long>(at), n, buffer.begin());
    at += n;
    return n;
  };
  EXPECT_EQ(archive::Implode(read, refuse).kind(), facilities::Status::Kind::kIoError);
  Bytes stream = Implode(input, LiteralCoding::kPlain, 4096);
  at = 0;
  input = stream;
  EXPECT_EQ(archive::Explode(read, refuse).kind(), facilities::Status::Kind::kIoError);
}

// Delivers `from` in pieces of at most `piece` bytes, counting in `at`.
ReadFn PieceReader(const Bytes& from, size_t piece, size_t& at) {
  return [&from, piece, &at](std::span<uint8_t> buffer) {
    size_t n = std::min({buffer.size(), piece, from.size() - at});
    std::copy_n(from.begin() + static_cast<long>(at), n, buffer.begin());
    at += n;
    return n;
  };
}

// An input whose first bytes change after they were delivered (a table's
// header counting the records written after it) gives, encoded first chunk
// last, the stream Implode gives the input as it is in the end: whatever
// the length (none, under a chunk, one exactly, several), the threads and
// the pieces the callbacks deliver. A change where the second chunk
// reaches back is refused, and so is a spill that fails.
TEST(CodecTest, EncodesTheFirstChunkLastIntoTheSameStream) {
  const Bytes catalogue = bench::GenerateCatalogue(400);
  ASSERT_GT(catalogue.size(), 3 * kImplodeChunk);
  struct Run {
    Status status;
    Bytes stream;
  };
  // `early` is delivered first, `late` (the same length) when asked again.
  auto first_last = [](const Bytes& early, const Bytes& late, int threads, size_t piece, bool spill_fails) {
    size_t at = 0, again = 0, back = 0;
    Bytes spilled, stream;
    ReadFn read = PieceReader(early, piece, at);
    ReadFn late_read = PieceReader(late, piece, again);
    ReadFn first = [&](std::span<uint8_t> buffer) {
      EXPECT_EQ(at, early.size()) << "the first chunk is asked for again only at the end";
      return late_read(buffer);
    };
    WriteFn spill = [&](std::span<const uint8_t> p) {
      spilled.insert(spilled.end(), p.begin(), p.end());
      return !spill_fails;
    };
    ReadFn spill_back = PieceReader(spilled, piece, back);
    WriteFn write = [&](std::span<const uint8_t> p) {
      stream.insert(stream.end(), p.begin(), p.end());
      return true;
    };
    ImplodeOptions options;
    options.threads = threads;
    Status status = ImplodeFirstLast(read, first, spill, spill_back, write, options);
    return Run{status, stream};
  };
  for (size_t length : {size_t{0}, size_t{3000}, kImplodeChunk, catalogue.size()}) {
    Bytes late(catalogue.begin(), catalogue.begin() + static_cast<long>(length));
    Bytes early = late;
    // The header's count and date, as they were before the last records.
    for (size_t i = 1; i < std::min<size_t>(8, length); ++i) early[i] ^= 0x5A;
    const Bytes expected = ImplodeBytes(late).value();
    for (int threads : {1, 3}) {
      for (size_t piece : {size_t{1000}, size_t{1} << 20}) {
        SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(threads) + " threads, pieces of " +
                     std::to_string(piece));
        Run run = first_last(early, late, threads, piece, false);
        ASSERT_TRUE(run.status.ok()) << run.status.ToString();
        EXPECT_EQ(run.stream, expected);
      }
    }
  }
  Bytes early = catalogue;
  early[kImplodeChunk - 10] ^= 1;
  EXPECT_EQ(first_last(early, catalogue, 2, 4096, false).status.kind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(first_last(catalogue, catalogue, 2, 4096, true).status.kind(), Status::Kind::kIoError);
}

// A hand-built stream, field by field.
class StreamBuilder {
 public:
  StreamBuilder(uint8_t coding, uint8_t dictionary_code) : bytes_{coding, dictionary_code}, writer_(body_) {}
  StreamBuilder& Literal(uint8_t byte) {
    writer_.Put(0, 1);
    writer_.Put(byte, 8);  // coding 0 only
    return *this;
  }
  StreamBuilder& Copy(int length, int distance, int low_bits) {
    int symbol = kLengthSymbols - 1;
    while (kLengthBase[symbol] > length) --symbol;
    writer_.Put(1, 1);
    writer_.Put(Tables().length[symbol].bits, Tables().length[symbol].length);
    writer_.Put(static_cast<uint32_t>(length - kLengthBase[symbol]), kLengthExtraBits[symbol]);
    uint32_t stored = static_cast<uint32_t>(distance - 1);
    int bits = length == 2 ? 2 : low_bits;
    writer_.Put(Tables().distance[stored >> bits].bits, Tables().distance[stored >> bits].length);
    writer_.Put(stored & ((1u << bits) - 1), bits);
    return *this;
  }
  StreamBuilder& End() {
    writer_.Put(1, 1);
    writer_.Put(Tables().length[15].bits, Tables().length[15].length);
    writer_.Put(0xFF, 8);
    return *this;
  }
  Bytes Build() {
    writer_.Finish();
    Bytes out = bytes_;
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  Bytes bytes_;
  Bytes body_;
  BitWriter writer_;
};

TEST(ExplodeTest, RefusesDamagedStreams) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"one byte", {0x01}},
      {"header only", {0x01, 0x06}},
      {"literal coding 2", {0x02, 0x06, 0x01, 0xff, 0x00}},
      {"dictionary code 3", {0x01, 0x03, 0x01, 0xff, 0x00}},
      {"dictionary code 7", {0x01, 0x07, 0x01, 0xff, 0x00}},
      {"copy as first token", StreamBuilder(0, 6).Copy(3, 1, 6).End().Build()},
      {"copy one byte too far", StreamBuilder(0, 4).Literal('A').Literal('B').Copy(5, 3, 4).End().Build()},
      {"short copy too far", StreamBuilder(0, 4).Literal('A').Copy(2, 2, 4).End().Build()},
      {"no end code", StreamBuilder(0, 4).Literal('A').Literal('B').Build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = ExplodeBytes(c.stream);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().kind(), facilities::Status::Kind::kCorrupt);
  }
  // The copies above are refused for their distance alone.
  EXPECT_EQ(Explode(StreamBuilder(0, 4).Literal('A').Literal('B').Copy(5, 2, 4).End().Build()),
            FromText("ABABABA"));
}

TEST(ExplodeTest, RefusesEveryCutOfAStream) {
  for (const Combination& c : kCombinations) {
    Bytes stream = Implode(FromText("HELLO, HELLO, HELLO! A CATALOGUE OF CDS, A CATALOGUE OF SONGS."),
                           c.coding, c.dictionary_size);
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      SCOPED_TRACE(Describe(c) + ", cut at " + std::to_string(cut));
      Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
      EXPECT_EQ(ExplodeBytes(part).status().kind(), facilities::Status::Kind::kCorrupt);
    }
  }
}

TEST(ExplodeTest, IgnoresBytesAfterTheEndCode) {
  Bytes input = bench::GenerateCatalogue(3);
  Bytes stream = Implode(input, LiteralCoding::kCoded, 4096);
  Bytes trailing = RandomBytes(40000, 11);
  stream.insert(stream.end(), trailing.begin(), trailing.end());
  EXPECT_EQ(Explode(stream), input);
}

TEST(ExplodeTest, StopsAtTheOutputLimit) {
  // 1000 bytes from 11 bytes of stream.
  Bytes stream = {0x01, 0x06, 0x62, 0x71, 0x00, 0xff, 0x41, 0x80, 0xf6, 0x41, 0xc0, 0x3f};
  EXPECT_EQ(ExplodeBytes(stream, 999).status().kind(), facilities::Status::Kind::kInvalidInput);
  EXPECT_TRUE(ExplodeBytes(stream, 1000).ok());
}

// The output in blocks filled in place is Explode's output, whatever the
// block size and whether the taker hands back the block it was given, a
// block of its own or an empty one; a damaged stream fails as it does with
// Explode, and a refused block stops the run.
TEST(ExplodeTest, ExpandsIntoBlocksAsIntoPieces) {
  struct Outcome {
    Bytes output;
    facilities::Status status;
  };
  auto blocks = [](const Bytes& stream, size_t block_size, uint64_t max_output) {
    Outcome outcome;
    size_t at = 0, taken = 0;
    std::vector<Bytes> spare(2);
    outcome.status = ExplodeInBlocks(
        [&](std::span<uint8_t> buffer) {
          const size_t n = std::min(buffer.size(), stream.size() - at);
          std::copy_n(stream.begin() + static_cast<long>(at), n, buffer.begin());
          at += n;
          return n;
        },
        [&](Bytes& block, size_t from, size_t to) {
          EXPECT_LE(to - from, block_size + kMaxDictionarySize + kMaxCopyLength);
          outcome.output.insert(outcome.output.end(), block.begin() + static_cast<long>(from),
                                block.begin() + static_cast<long>(to));
          // In turn: the same block back, another kept from before, an empty one.
          if (taken % 3 == 1) std::swap(block, spare[taken % 2]);
          if (taken % 3 == 2) block = {};
          ++taken;
          return true;
        },
        block_size, max_output);
    return outcome;
  };
  const Bytes table = bench::GenerateCatalogue(60);
  Bytes cut = Implode(table, LiteralCoding::kCoded, 4096);
  cut.resize(cut.size() * 2 / 3);
  Bytes far = StreamBuilder(0, 4).Literal('A').Literal('B').Copy(5, 3, 4).End().Build();
  const std::vector<std::pair<const char*, Bytes>> streams = {
      {"catalogue, coded", Implode(table, LiteralCoding::kCoded, 4096)},
      {"random bytes, plain", Implode(RandomBytes(70000, 3), LiteralCoding::kPlain, 1024)},
      {"cut short", cut},
      {"copy too far", far},
  };
  for (const auto& [name, stream] : streams) {
    auto pieces = ExplodeBytes(stream);
    for (size_t block_size : {size_t{1}, size_t{700}, size_t{65536}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(name) + ", blocks of " + std::to_string(block_size));
      const Outcome outcome = blocks(stream, block_size, UINT64_MAX);
      EXPECT_EQ(outcome.status.ToString(), pieces.status().ToString());
      if (pieces.ok()) {
        EXPECT_EQ(outcome.output, pieces.value());
      }
    }
  }
  EXPECT_EQ(blocks(streams[0].second, 4096, table.size() - 1).status.kind(),
            facilities::Status::Kind::kInvalidInput);
  size_t handed = 0;
  const facilities::Status refused = ExplodeInBlocks(
      [&, at = size_t{0}](std::span<uint8_t> buffer) mutable {
        const Bytes& stream = streams[0].second;
        const size_t n = std::min(buffer.size(), stream.size() - at);
        std::copy_n(stream.begin() + static_cast<long>(at), n, buffer.begin());
        at += n;
        return n;
      },
      [&](Bytes&, size_t, size_t) { return ++handed < 3; }, 4096);
  EXPECT_EQ(refused.kind(), facilities::Status::Kind::kIoError);
  EXPECT_EQ(handed, 3u);
}

// An independent implementation of the format reads what this encoder
// writes, and this decoder reads what it writes, in every combination.
TEST(InteropTest, AgreesWithLibstormBothWays) {
#ifndef DISCOTEL_HAVE_STORM
  GTEST_SKIP() << "libstorm was not found when the build was configured (Debian: libstorm-dev)";
#else
  std::vector<Sample> samples = Samples();
  samples.erase(samples.begin());  // libstorm refuses a stream of the empty input
  for (const Sample& sample : samples) {
    for (const Combination& c : kCombinations) {
      SCOPED_TRACE(std::string(sample.name) + ", " + Describe(c));
      unsigned status = 1;
      Bytes theirs = testing::StormImplode(sample.data, static_cast<unsigned>(c.coding),
                                           static_cast<unsigned>(c.dictionary_size), &status);
      ASSERT_EQ(status, 0u);
      EXPECT_EQ(Explode(theirs), sample.data);
      Bytes ours = Implode(sample.data, c.coding, c.dictionary_size);
      EXPECT_EQ(testing::StormExplode(ours, &status), sample.data);
      EXPECT_EQ(status, 0u);
    }
  }
  // The empty input's stream is written long enough for libstorm to read.
  unsigned status = 1;
  EXPECT_TRUE(testing::StormExplode(Implode({}, LiteralCoding::kCoded, 4096), &status).empty());
  EXPECT_EQ(status, 0u);
#endif
}

std::string TempPath(const std::string& name) {
  // The process id keeps runs of the test side by side from reading each
  // other's files.
  return std::string(::testing::TempDir()) + "/discotel_interop_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunNode(const std::string& script, const std::string& arguments) {
  std::string command =
      "node " DISCOTEL_SOURCE_DIR "/tests/oracles/" + script + " " + arguments + " 2>/dev/null";
  return std::system(command.c_str());
}

// The second independent implementation (node-pkware, installed by
// scripts/test into tests/oracles/node_modules).
TEST(InteropTest, AgreesWithNodePkwareBothWays) {
  // The script ends with its usage (status 2) only when node and the module
  // are there.
  if (RunNode("explode.js", "--version-check-missing-args") != 2 << 8) {
    const char* missing = "node or tests/oracles/node_modules is missing: run npm install in tests/oracles";
#ifdef DISCOTEL_REQUIRE_TEST_TOOLS
    FAIL() << missing;
#else
    GTEST_SKIP() << missing;
#endif
  }
  const std::string plain = TempPath("plain"), packed = TempPath("packed"), back = TempPath("back");
  struct RemoveAtEnd {
    const std::string* names[3];
    ~RemoveAtEnd() {
      for (const std::string* name : names) std::remove(name->c_str());
    }
  } remove_at_end{{&plain, &packed, &back}};
  std::vector<Sample> samples = Samples();
  for (const Sample& sample : samples) {
    for (const Combination& c : kCombinations) {
      SCOPED_TRACE(std::string(sample.name) + ", " + Describe(c));
      WriteFile(plain, sample.data);
      WriteFile(packed, Implode(sample.data, c.coding, c.dictionary_size));
      ASSERT_EQ(RunNode("explode.js", packed + " " + back), 0);
      EXPECT_EQ(ReadFile(back), sample.data);
      // Its encoder writes no end code for inputs under 3 bytes ("01 06 00"
      // for one byte, nothing for none): those streams are not valid.
      if (sample.data.size() < 3) continue;
      ASSERT_EQ(
          RunNode("implode.js", plain + " " + packed + " " + std::to_string(static_cast<int>(c.coding)) +
                                    " " + std::to_string(c.dictionary_size)),
          0);
      EXPECT_EQ(Explode(ReadFile(packed)), sample.data);
    }
  }
}

}  // namespace
}  // namespace store::archive
