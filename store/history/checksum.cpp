/*
 * Computes CRC-32C over memory or over a file read in pieces. Crc32c picks the processor's
 * instruction or the tables at run time, and both routes work on the inverted checksum, which the
 * public functions invert on the way in and out. FileCrc32c feeds each piece's result into the
 * next call.
 */
#include "store/history/checksum.h"

#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace store::history {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;  // reflected

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// t[s][i] is the effect of byte i followed by s zero bytes, which lets eight bytes be looked up
// separately and joined by XOR.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

uint32_t UpdatePortable(uint32_t c, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);  // little-endian host
    // The running value goes into the first four bytes. The first byte uses table 7 because seven
    // more bytes follow it in the word, the last uses table 0.
    w ^= c;
    c = kTables[7][w & 0xFF] ^ kTables[6][(w >> 8) & 0xFF] ^ kTables[5][(w >> 16) & 0xFF] ^
        kTables[4][(w >> 24) & 0xFF] ^ kTables[3][(w >> 32) & 0xFF] ^ kTables[2][(w >> 40) & 0xFF] ^
        kTables[1][(w >> 48) & 0xFF] ^ kTables[0][w >> 56];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return c;
}

#if defined(__x86_64__)
// Only this function is built for SSE4.2, so it may be called only after HaveHardware has said
// yes.
__attribute__((target("sse4.2"))) uint32_t UpdateHardware(uint32_t c, const uint8_t* p, size_t n) {
  uint64_t c64 = c;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    c64 = _mm_crc32_u64(c64, w);
    p += 8;
    n -= 8;
  }
  c = static_cast<uint32_t>(c64);
  while (n-- > 0) c = _mm_crc32_u8(c, *p++);
  return c;
}

bool HaveHardware() {
  static const bool have = __builtin_cpu_supports("sse4.2");
  return have;
}
#endif

}  // namespace

uint32_t Crc32cPortable(std::span<const uint8_t> bytes, uint32_t crc) {
  // Inverting `crc` undoes the inversion that ended the previous call, which is why checksums can
  // be chained. No bytes from a start of 0 give 0 again.
  return ~UpdatePortable(~crc, bytes.data(), bytes.size());
}

uint32_t Crc32c(std::span<const uint8_t> bytes, uint32_t crc) {
#if defined(__x86_64__)
  if (HaveHardware()) return ~UpdateHardware(~crc, bytes.data(), bytes.size());
#endif
  return Crc32cPortable(bytes, crc);
}

facilities::Result<uint32_t> FileCrc32c(facilities::FileSystem& fs, const std::string& name, uint64_t* size) {
  auto file = fs.Open(name, facilities::OpenMode::kRead);
  if (!file.ok()) return file.status();
  auto length = file.value()->Size();
  if (!length.ok()) return length.status();
  if (size != nullptr) *size = length.value();
  if (length.value() == 0) return 0u;
  // Read a piece at a time, never mapped whole: the pages of a mapping
  // read through count as the program's memory while it lasts, as much
  // as the archive is large.
  std::vector<uint8_t> piece(1 << 20);
  uint32_t crc = 0;
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(file.value()->ReadAt(offset, piece, &got));
    // The end is where a read returns nothing, not the length asked for earlier, so *size is set
    // again below to the bytes really summed.
    if (got == 0) break;
    crc = Crc32c(std::span(piece.data(), got), crc);
    offset += got;
  }
  if (size != nullptr) *size = offset;
  return crc;
}

}  // namespace store::history
