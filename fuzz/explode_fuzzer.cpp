// Fuzz target for the decoder: any bytes, fed in pieces whose sizes the
// input's first byte chooses, must give an output or a status, never a
// crash or an out-of-bounds access. Expanded into blocks filled in place
// (of a size the second byte chooses) it must give the same bytes and the
// same status. Whatever decodes is compressed again and must decode to the
// same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "store/archive/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = 1 + data[0] % 64;
  std::span<const uint8_t> stream(data + 1, size - 1);
  size_t at = 0;
  store::archive::ReadFn read = [&](std::span<uint8_t> buffer) {
    size_t n = std::min({buffer.size(), piece, stream.size() - at});
    std::copy_n(stream.begin() + static_cast<long>(at), n, buffer.begin());
    at += n;
    return n;
  };
  std::vector<uint8_t> out;
  store::archive::WriteFn write = [&](std::span<const uint8_t> p) {
    out.insert(out.end(), p.begin(), p.end());
    return true;
  };
  // A short stream can expand about 190 times; the limit keeps runs fast.
  facilities::Status status = store::archive::Explode(read, write, 1 << 20);
  at = 0;
  std::vector<uint8_t> in_blocks;
  store::archive::BlockFn take = [&](std::vector<uint8_t>& block, size_t from, size_t to) {
    in_blocks.insert(in_blocks.end(), block.begin() + static_cast<long>(from),
                     block.begin() + static_cast<long>(to));
    return true;
  };
  const size_t block_size = 1 + (size > 1 ? data[1] : 0) * 37;
  facilities::Status blocks = store::archive::ExplodeInBlocks(read, take, block_size, 1 << 20);
  if (blocks.ToString() != status.ToString() || (status.ok() && in_blocks != out)) std::abort();
  if (!status.ok()) return 0;
  auto again = store::archive::ImplodeBytes(out);
  if (!again.ok()) std::abort();
  auto back = store::archive::ExplodeBytes(again.value());
  if (!back.ok() || back.value() != out) std::abort();
  return 0;
}
