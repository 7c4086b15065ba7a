/*
 * Stores the key order of a table as one checksummed file and turns such a file back into an
 * order. Keys arrive as a flat array of fixed-width slots, record r at (r - 1) * width; sorting
 * yields record numbers, and the writer looks each key up again through them. One running CRC
 * follows the bytes in file order and goes into the header last. The full reader recomputes it
 * over the whole file and checks the record numbers, while the header reader does neither and
 * serves files already checked.
 */
#include "store/index_file.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "facilities/little_endian.h"
#include "store/index_format.h"

namespace store {

using facilities::Result;
using facilities::Status;

using facilities::Get16;
using facilities::Get32;
using facilities::Put16;
using facilities::Put32;

namespace {

constexpr size_t kWriteBuffer = 1 << 20;

// Tables for slicing by eight bytes at a time.
struct CrcTables {
  std::array<std::array<uint32_t, 256>, 8> t{};
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    // t[0] has to be complete first, since any of its entries may be looked up here. Each step
    // pushes t[s - 1][i] through one more zero byte, so t[s][i] is the effect of byte i with s
    // bytes after it.
    for (uint32_t i = 0; i < 256; ++i) {
      for (size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
};
const CrcTables& Tables() {
  static const CrcTables tables;
  return tables;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same CRC by carry-less multiplication: four 128-bit lanes folded
// 64 bytes at a time, then into one lane, then reduced (Barrett) to 32
// bits. `state` and the result are the running value without the final
// inversion; `n` is at least 64 and a multiple of 16. The constants are
// powers of x modulo the bit-reflected polynomial.
#define DISCOTEL_CLMUL __attribute__((target("pclmul,sse4.1")))
DISCOTEL_CLMUL inline __m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// Multiplies the low halves and the high halves separately, which carries x forward by the
// distance k was chosen for, and adds the data found there.
DISCOTEL_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)),
                       next);
}

DISCOTEL_CLMUL uint32_t FoldCrc(const uint8_t* p, size_t n, uint32_t state) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  // The running value is mixed into the first four bytes, just as the table loops do it, so
  // folding can continue a checksum begun elsewhere.
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = Fold(x1, k1k2, Load(p));
    x2 = Fold(x2, k1k2, Load(p + 16));
    x3 = Fold(x3, k1k2, Load(p + 32));
    x4 = Fold(x4, k1k2, Load(p + 48));
  }
  // The lanes are joined in data order, the earliest first, each fold moving x1 ahead by 16 bytes.
  // At most three 16-byte blocks are then left: with n = 80, exactly one.
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, k3k4, Load(p));
  // 128 bits to 64, then to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
  // The low 32 bits times the high half of poly give the quotient; its low 32 bits times the low
  // half give the multiple to cancel. The remainder ends up in the second 32-bit lane, hence the
  // extract of index 1.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

#undef DISCOTEL_CLMUL

// The target attribute lets FoldCrc be built for any x86-64 processor, so this check at run time
// is what keeps its instructions from running where they do not exist.
bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc) {
  const auto& t = Tables().t;
  // The inversion here undoes the one at the return of an earlier call, so Crc32(b, Crc32(a))
  // equals the checksum of a followed by b. Empty data gives `crc` back unchanged.
  crc = ~crc;
  const uint8_t* p = data.data();
  size_t n = data.size();
#if defined(__x86_64__) && defined(__GNUC__)
  if (n >= 64 && HasCarrylessMultiply()) {
    // Rounds down to a multiple of 16, as FoldCrc requires. Of 100 bytes, 96 are folded and 4 are
    // left to the byte loop.
    const size_t whole = n & ~size_t{15};
    crc = FoldCrc(p, whole, crc);
    p += whole;
    n -= whole;
  }
#endif
  while (n >= 8) {
    uint32_t lo = crc ^ Get32(p);
    uint32_t hi = Get32(p + 4);
    // The table number is the count of bytes that follow within the group of eight: 7 for the
    // first byte, 0 for the last. The running value touches only the first four.
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<uint8_t> KeyLeads(std::span<const uint32_t> order, const uint8_t* keys, size_t width) {
  std::vector<uint8_t> leads;
  // Empty keys have no first byte to take.
  if (width == 0) return leads;
  leads.reserve(order.size());
  for (uint32_t recno : order) leads.push_back(keys[static_cast<size_t>(recno - 1) * width]);
  return leads;
}

std::vector<uint32_t> SortByKey(const uint8_t* keys, size_t width, uint32_t count) {
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i + 1;
  // memcmp orders bytes as unsigned, so 0xE9 sorts above every ASCII letter. std::sort is not
  // stable; comparing record numbers on a tie is what makes the result definite. Keys B, A, A give
  // 2, 3, 1, and with width 0 the records stay in number order.
  std::sort(order.begin(), order.end(), [keys, width](uint32_t a, uint32_t b) {
    int c = std::memcmp(keys + (a - 1) * width, keys + (b - 1) * width, width);
    return c != 0 ? c < 0 : a < b;
  });
  return order;
}

Status WriteIndexFile(facilities::FileSystem& fs, const std::string& file_name, const KeyExpression& key,
                      uint32_t table_records, std::span<const uint32_t> order, const uint8_t* keys) {
  const size_t width = key.width();
  const std::string& text = key.text();
  // The zero fill matters: it supplies the reserved bytes and the zero checksum field that the
  // first CRC is taken over.
  std::vector<uint8_t> head(ndx::kHeaderSize + text.size(), 0);
  std::memcpy(head.data() + ndx::kMagicOffset, ndx::kMagic, ndx::kMagicSize);
  Put16(head.data() + ndx::kVersionOffset, ndx::kVersion);
  head[ndx::kKeyTypeOffset] = static_cast<uint8_t>(key.type());
  Put16(head.data() + ndx::kKeyWidthOffset, static_cast<uint32_t>(width));
  Put16(head.data() + ndx::kExpressionLengthOffset, static_cast<uint32_t>(text.size()));
  Put32(head.data() + ndx::kTableRecordsOffset, table_records);
  Put32(head.data() + ndx::kEntryCountOffset, static_cast<uint32_t>(order.size()));
  std::memcpy(head.data() + ndx::kHeaderSize, text.data(), text.size());

  auto out = facilities::AtomicFile::Create(fs, file_name);
  if (!out.ok()) return out.status();
  facilities::AtomicFile& file = *out.value();
  // The header goes first with a zero checksum; the checksum, which covers
  // the entries too, is written over it at the end.
  uint32_t crc = Crc32(head);
  DISCOTEL_RETURN_IF_ERROR(file.Append(head));
  const size_t entry = ndx::kEntryRecnoSize + width;
  std::vector<uint8_t> buffer;
  // Room for at least one entry, even one larger than kWriteBuffer. As the loop empties the buffer
  // before an entry would exceed the capacity, the resize never reallocates.
  buffer.reserve(std::max(kWriteBuffer, entry));
  for (uint32_t recno : order) {
    if (buffer.size() + entry > buffer.capacity()) {
      crc = Crc32(buffer, crc);
      DISCOTEL_RETURN_IF_ERROR(file.Append(buffer));
      buffer.clear();
    }
    size_t at = buffer.size();
    buffer.resize(at + entry);
    Put32(buffer.data() + at, recno);
    // The key is found by record number, not by position in `order`, so `keys` stays in table
    // order. Record numbers must start at 1.
    std::memcpy(buffer.data() + at + ndx::kEntryRecnoSize, keys + (recno - 1) * width, width);
  }
  crc = Crc32(buffer, crc);
  // Writes what the loop left over. With no entries the buffer is empty and the checksum stays
  // that of the header.
  DISCOTEL_RETURN_IF_ERROR(file.Append(buffer));
  uint8_t sum[4];
  Put32(sum, crc);
  DISCOTEL_RETURN_IF_ERROR(file.file().WriteAt(ndx::kChecksumOffset, sum));
  return file.Commit();
}

Result<IndexContents> ReadIndexFile(facilities::FileSystem& fs, const std::string& file_name,
                                    uint32_t table_records, std::string* expression_seen) {
  auto data = fs.ReadAll(file_name);
  if (!data.ok()) return data.status();
  return ParseIndexFile(std::move(data).value(), file_name, table_records, expression_seen);
}

Result<IndexHeader> ReadIndexHeader(facilities::File& file, const std::string& file_name) {
  auto corrupt = [&](const std::string& why) { return Status::Corrupt(file_name + ": " + why); };
  // The header and the longest key expression in one read.
  uint8_t h[ndx::kHeaderSize + ndx::kMaxExpressionLength];
  size_t got = 0;
  DISCOTEL_RETURN_IF_ERROR(file.ReadAt(0, h, &got));
  // The size test comes first so that memcmp does not look at bytes the read never filled.
  if (got < ndx::kHeaderSize || std::memcmp(h + ndx::kMagicOffset, ndx::kMagic, ndx::kMagicSize) != 0) {
    return corrupt("not an index file of this program");
  }
  if (Get16(h + ndx::kVersionOffset) != ndx::kVersion) return corrupt("index file of another version");
  IndexHeader header;
  header.key_type = static_cast<char>(h[ndx::kKeyTypeOffset]);
  header.key_width = Get16(h + ndx::kKeyWidthOffset);
  header.entries = Get32(h + ndx::kEntryCountOffset);
  const size_t text_length = Get16(h + ndx::kExpressionLengthOffset);
  // A read shorter than the buffer is normal for a small file; only the header and key text must
  // be there. As `got` cannot exceed the buffer, this also keeps the assign below inside it.
  if (got < ndx::kHeaderSize + text_length) return corrupt("length does not match its header");
  header.expression.assign(reinterpret_cast<const char*>(h + ndx::kHeaderSize), text_length);
  header.entries_at = ndx::kHeaderSize + text_length;
  header.entry_size = ndx::kEntryRecnoSize + header.key_width;
  // For the key LENGTH, 8 bytes wide, with 100 entries: the entries start at 32 + 6 = 38, take 12
  // bytes each, and the file is 1238 bytes long. The actual length is not compared here.
  header.file_size = header.entries_at + uint64_t{header.entries} * header.entry_size;
  return header;
}

Result<IndexContents> ParseIndexFile(std::vector<uint8_t> bytes, const std::string& file_name,
                                     uint32_t table_records, std::string* expression_seen) {
  auto corrupt = [&](const std::string& why) { return Status::Corrupt(file_name + ": " + why); };
  if (bytes.size() < ndx::kHeaderSize ||
      std::memcmp(bytes.data() + ndx::kMagicOffset, ndx::kMagic, ndx::kMagicSize) != 0) {
    return corrupt("not an index file of this program");
  }
  const uint8_t* h = bytes.data();
  if (Get16(h + ndx::kVersionOffset) != ndx::kVersion) return corrupt("index file of another version");
  IndexContents index;
  index.key_type = static_cast<char>(h[ndx::kKeyTypeOffset]);
  index.key_width = Get16(h + ndx::kKeyWidthOffset);
  size_t text_length = Get16(h + ndx::kExpressionLengthOffset);
  // Passed on but not compared with the argument, so an index built when the table was shorter is
  // still accepted.
  index.table_records = Get32(h + ndx::kTableRecordsOffset);
  uint64_t entries = Get32(h + ndx::kEntryCountOffset);
  // Done before the length and checksum tests so that a file failing them still yields its key.
  // The text is unverified at this point, and the string is left alone when the text is cut off.
  if (expression_seen != nullptr && ndx::kHeaderSize + text_length <= bytes.size()) {
    expression_seen->assign(reinterpret_cast<const char*>(h + ndx::kHeaderSize), text_length);
  }
  const uint64_t entry = ndx::kEntryRecnoSize + index.key_width;
  // Computed in 64 bits, where the largest 32-bit count times the largest entry still fits. The
  // entry loop has no bounds check of its own and relies on this equality, as does the reserve
  // below.
  if (bytes.size() != ndx::kHeaderSize + text_length + entries * entry) {
    return corrupt("length does not match its header");
  }
  // The stored value must be taken before its field is zeroed; the zeros restore the bytes the
  // writer summed.
  uint32_t stored = Get32(h + ndx::kChecksumOffset);
  std::memset(bytes.data() + ndx::kChecksumOffset, 0, 4);
  if (Crc32(bytes) != stored) return corrupt("checksum does not match");
  if (index.key_type != 'C' && index.key_type != 'N') return corrupt("unknown key type");
  index.expression.assign(reinterpret_cast<const char*>(h + ndx::kHeaderSize), text_length);
  // One extra slot lets record numbers index directly; slot 0 stays unused.
  std::vector<bool> seen(static_cast<size_t>(table_records) + 1, false);
  index.order.reserve(entries);
  if (index.key_width > 0) index.leads.reserve(entries);
  const uint8_t* p = h + ndx::kHeaderSize + text_length;
  for (uint64_t i = 0; i < entries; ++i, p += entry) {
    uint32_t recno = Get32(p);
    // Must come before the lookup in `seen`, which has no slot for a larger number.
    if (recno == 0 || recno > table_records) {
      return corrupt("lists record " + std::to_string(recno) + " of a table of " +
                     std::to_string(table_records) + " records");
    }
    if (seen[recno]) return corrupt("lists record " + std::to_string(recno) + " twice");
    seen[recno] = true;
    index.order.push_back(recno);
    // With a width of 0 this byte would belong to the next entry or lie past the end.
    if (index.key_width > 0) index.leads.push_back(p[ndx::kEntryRecnoSize]);
  }
  return index;
}

}  // namespace store
