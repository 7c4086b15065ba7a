// The whole-buffer forms of the codec: the input read from a span, the
// output gathered into a vector.
#include <algorithm>
#include <cstring>

#include "store/archive/codec.h"

namespace store::archive {
namespace {

using Codec = std::function<facilities::Status(const ReadFn&, const WriteFn&)>;

// Both callbacks refer to locals here, so `codec` must be done with them when it returns.
facilities::Result<std::vector<uint8_t>> RunOverBytes(std::span<const uint8_t> input, const Codec& codec) {
  size_t at = 0;
  std::vector<uint8_t> out;
  ReadFn read = [&](std::span<uint8_t> buffer) {
    // Once the input is used up this is 0, which tells the codec that the input has ended.
    size_t n = std::min(buffer.size(), input.size() - at);
    // An empty span may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (n > 0) std::memcpy(buffer.data(), input.data() + at, n);
    at += n;
    return n;
  };
  WriteFn write = [&](std::span<const uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
    return true;
  };
  // On failure the caller gets the status alone, and the output gathered so far is dropped.
  DISCOTEL_RETURN_IF_ERROR(codec(read, write));
  return out;
}

}  // namespace

facilities::Result<std::vector<uint8_t>> ImplodeBytes(std::span<const uint8_t> input,
                                                      const ImplodeOptions& options) {
  return RunOverBytes(
      input, [&](const ReadFn& read, const WriteFn& write) { return Implode(read, write, options); });
}

// Passing the limit on stops the vector's growth: output beyond `max_output` ends in InvalidInput.
facilities::Result<std::vector<uint8_t>> ExplodeBytes(std::span<const uint8_t> stream, uint64_t max_output) {
  return RunOverBytes(
      stream, [&](const ReadFn& read, const WriteFn& write) { return Explode(read, write, max_output); });
}

}  // namespace store::archive
