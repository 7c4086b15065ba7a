// Test and benchmark access to libstorm's implode and explode, an
// independent implementation of the stream format, linked only into tests
// and benchmarks. Its C entry points are declared here as the library
// exports them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" {
unsigned int implode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param), char* work_buf,
                     void* param, unsigned int* type, unsigned int* dsize);
unsigned int explode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param), char* work_buf,
                     void* param);
}

namespace store::archive::testing {

struct StormTransfer {
  std::span<const uint8_t> in;
  size_t at = 0;
  std::vector<uint8_t> out;
};

inline unsigned int StormRead(char* buf, unsigned int* size, void* param) {
  auto* t = static_cast<StormTransfer*>(param);
  size_t n = std::min<size_t>(*size, t->in.size() - t->at);
  if (n > 0) std::memcpy(buf, t->in.data() + t->at, n);
  t->at += n;
  return static_cast<unsigned int>(n);
}

inline void StormWrite(char* buf, unsigned int* size, void* param) {
  auto* t = static_cast<StormTransfer*>(param);
  t->out.insert(t->out.end(), reinterpret_cast<uint8_t*>(buf), reinterpret_cast<uint8_t*>(buf) + *size);
}

// Larger than either work buffer the library needs.
constexpr size_t kStormWorkSize = 1 << 16;

// libstorm's stream for `input`; `coding` 0 or 1, `dictionary_size` 1024,
// 2048 or 4096. The status is the library's (0 for success).
inline std::vector<uint8_t> StormImplode(std::span<const uint8_t> input, unsigned coding,
                                         unsigned dictionary_size, unsigned* status = nullptr) {
  StormTransfer t{input, 0, {}};
  std::vector<char> work(kStormWorkSize, 0);
  unsigned result = implode(StormRead, StormWrite, work.data(), &t, &coding, &dictionary_size);
  if (status != nullptr) *status = result;
  return std::move(t.out);
}

// libstorm's expansion of `stream`, and its status (0 for success).
inline std::vector<uint8_t> StormExplode(std::span<const uint8_t> stream, unsigned* status = nullptr) {
  StormTransfer t{stream, 0, {}};
  std::vector<char> work(kStormWorkSize, 0);
  unsigned result = explode(StormRead, StormWrite, work.data(), &t);
  if (status != nullptr) *status = result;
  return std::move(t.out);
}

}  // namespace store::archive::testing
