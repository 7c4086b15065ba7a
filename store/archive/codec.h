// The implode/explode codec over callbacks: output is pushed in pieces of
// at most kPieceSize bytes and input pulled in larger ones (the encoder
// asks for the rest of its chunk, the decoder for up to kExplodeReadSize at
// a time, so that a file is read in few calls), so memory does not grow
// with the data. Memory-only helpers wrap both for whole buffers. No file I/O
// happens here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "facilities/status.h"
#include "store/archive/implode_format.h"

namespace store::archive {

// The largest piece of output either direction hands on at once.
constexpr size_t kPieceSize = 4096;
// The most input the decoder asks for at once.
constexpr size_t kExplodeReadSize = 65536;
// The encoder cuts its input into chunks of this many bytes, encoded side by
// side; a copy may reach back into the chunk before.
constexpr size_t kImplodeChunk = 256 * 1024;

// Fills the buffer with up to its size in bytes and returns the number
// delivered; 0 means the input has ended.
using ReadFn = std::function<size_t(std::span<uint8_t>)>;
// Takes the bytes offered; returns false to stop the run (the output could
// not be written).
using WriteFn = std::function<bool(std::span<const uint8_t>)>;

struct ImplodeOptions {
  LiteralCoding coding = LiteralCoding::kCoded;
  size_t dictionary_size = 4096;  // 1024, 2048 or 4096
  // Match finder effort: candidates looked at per position, and the length
  // from which a match is taken at once without weighing the alternatives.
  int chain_depth = 8;
  int nice_length = 64;
  // Threads encoding chunks of the input side by side; 0 for as many as the
  // process may run on, up to 16. The stream does not depend on it.
  int threads = 0;
};

// Compresses everything `read` delivers into one stream given to `write`.
// InvalidInput for bad options, IoError when `write` refuses.
facilities::Status Implode(const ReadFn& read, const WriteFn& write, const ImplodeOptions& options = {});

// Implode of an input whose beginning may still change while the rest of
// it is read (a table whose header counts the records written after it):
// the same stream as Implode of the input as it is in the end. `read`
// delivers the input as it becomes final, blocking for more, and its first
// kImplodeChunk bytes are encoded last: `first` delivers them again once
// `read` has ended, and of them only those before the last
// kMaxDictionarySize may differ from what `read` delivered (InvalidInput
// otherwise). Meanwhile the bits of the rest go to `spill` as they are
// made, and `spill_back` delivers them again, from their start, after the
// first chunk's. IoError when `spill` or `write` refuses, or `spill_back`
// ends early.
facilities::Status ImplodeFirstLast(const ReadFn& read, const ReadFn& first, const WriteFn& spill,
                                    const ReadFn& spill_back, const WriteFn& write,
                                    const ImplodeOptions& options = {});

// Expands one stream. Corrupt when the header is bad, the input ends before
// the end code, or a copy reaches before the start of the output; what was
// written before then is incomplete. Bytes after the end code play no part
// (some of them may have been read). IoError when `write`
// refuses; InvalidInput when the output would pass `max_output` bytes.
facilities::Status Explode(const ReadFn& read, const WriteFn& write, uint64_t max_output = UINT64_MAX);

// Takes a block of output the decoder filled in place: `block[from, to)`
// is new output (the bytes before it are the history that copies reach
// back into). It swaps `block` for the next block to fill, of any size (the
// decoder makes it the size it needs), and returns false to stop the run.
using BlockFn = std::function<bool(std::vector<uint8_t>& block, size_t from, size_t to)>;

// Explode, its output in blocks filled in place and handed on whole: for a
// reader on another thread, which takes a block without a copy of it. A
// block holds `block_size` new bytes or a little more (up to one copy's
// length; the first also the history's length), the last fewer. Blocks
// handed back are used again. The same failures as Explode.
facilities::Status ExplodeInBlocks(const ReadFn& read, const BlockFn& take, size_t block_size,
                                   uint64_t max_output = UINT64_MAX);

// Whole-buffer forms.
facilities::Result<std::vector<uint8_t>> ImplodeBytes(std::span<const uint8_t> input,
                                                      const ImplodeOptions& options = {});
facilities::Result<std::vector<uint8_t>> ExplodeBytes(std::span<const uint8_t> stream,
                                                      uint64_t max_output = UINT64_MAX);

}  // namespace store::archive
