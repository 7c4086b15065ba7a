// InputStream: bytes read from the start to the end, once: a file named on
// the command line or the standard input. Two implementations over the
// host (a file by its path, the standard input) and one over text held in
// memory, for tests.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "facilities/status.h"

namespace facilities {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads until `out` is full or the input has ended: fewer bytes than
  // asked only at the end, 0 once it has ended. An IoError when the input
  // cannot be read; what was read before it is in `out`, its count in *got.
  virtual Status Read(std::span<char> out, size_t* got) = 0;
  // The number of bytes the input holds, when known before it is read (a
  // file), to make room for it at once.
  virtual std::optional<uint64_t> SizeHint() { return std::nullopt; }
};

// The file at `path` (a path of the host, not a name in a FileSystem
// folder). The failure's message is the host's reason alone ("No such
// file or directory"), for the caller to name the file as its user knows
// it.
Result<std::unique_ptr<InputStream>> OpenInputFile(const std::string& path);
// The process's standard input.
std::unique_ptr<InputStream> StandardInput();
// `text`, read from memory.
std::unique_ptr<InputStream> NewMemoryInput(std::string text);

}  // namespace facilities
