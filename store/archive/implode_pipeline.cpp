// The encoder's pipeline. The input is cut into chunks of kChunk bytes,
// each held whole after the dictionary's history and encoded by a
// ChunkEncoder on any of as many threads as the process may run on (up to
// kMaxThreads); the chunks' bits are joined in order into one stream.
// Reading, encoding and joining overlap: while the calling thread joins the
// oldest chunk and reads the next, the helpers encode those read before.
// Where the chunks begin depends only on the input, so the stream is the
// same whatever the number of threads.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "facilities/processors.h"
#include "store/archive/bit_writer.h"
#include "store/archive/chunk_encoder.h"
#include "store/archive/code_tables.h"
#include "store/archive/codec.h"

namespace store::archive {
namespace {

using facilities::Status;

constexpr int32_t kHistory = static_cast<int32_t>(kMaxDictionarySize);
constexpr int32_t kChunk = static_cast<int32_t>(kImplodeChunk);
// A bound on the chunks in flight and the helper threads of one encoder.
constexpr unsigned kMaxThreads = 16;

// One chunk in flight: its input (history first), its bits, and where it
// is on its way.
struct alignas(64) ChunkSlot {
  enum class State { kFree, kQueued, kEncoding, kDone };
  std::vector<uint8_t> input = std::vector<uint8_t>(kHistory + kChunk + kChunkSlack, 0);
  int32_t history = 0;
  int32_t size = 0;  // history and new input
  ChunkBits bits;
  State state = State::kFree;
};

// Reads the input chunk by chunk into a ring of slots and queues each for
// encoding; helper threads, started as the input proves long enough to
// need them, encode queued chunks in order, and the calling thread writes
// the oldest chunk's bits as soon as they are done, encoding a queued chunk
// itself while it waits. Small inputs cost one slot and no thread.
class Imploder {
 public:
  Imploder(const ReadFn& read, const WriteFn& write, const ImplodeOptions& options, uint8_t dictionary_code)
      : read_(read),
        write_(write),
        options_(options),
        dictionary_code_(dictionary_code),
        threads_(options.threads > 0 ? std::min(static_cast<unsigned>(options.threads), kMaxThreads * 16)
                                     : std::clamp(facilities::UsableProcessors(), 1u, kMaxThreads)),
        ring_(2 * size_t{threads_}),
        slots_(ring_),
        writer_(out_) {}

  ~Imploder() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  Status Run() {
    out_.push_back(static_cast<uint8_t>(options_.coding));
    out_.push_back(dictionary_code_);
    std::unique_ptr<ChunkEncoder> own;  // this thread's, made when there is input
    uint64_t read = 0;                  // chunks read and queued
    uint64_t written = 0;               // chunks whose bits are written
    for (;;) {
      while (!at_end_ && read - written < ring_ && FillSlot(read % ring_)) {
        Queue(read % ring_);
        ++read;
        StartHelpers(read - written);
      }
      if (written == read) break;
      ChunkSlot& oldest = *slots_[written % ring_];
      if (own == nullptr) own = std::make_unique<ChunkEncoder>(options_, dictionary_code_);
      WaitFor(oldest, *own);
      Append(oldest.bits);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        oldest.state = ChunkSlot::State::kFree;
      }
      ++written;
      if (!Flush()) return Status::IoError("the compressed output could not be written");
    }
    // End code: flag, length symbol 15, extra 255.
    const Code& end_code = Tables().length[kLengthSymbols - 1];
    writer_.Put(kCopyFlag | uint32_t{end_code.bits} << 1 | 0xFFu << (1 + end_code.length),
                1 + end_code.length + 8);
    writer_.Finish();
    if (total_in_ == 0) out_.resize(kMinStreamSize, 0);
    if (!Flush(true)) return Status::IoError("the compressed output could not be written");
    return Status::Ok();
  }

 private:
  // Reads the next chunk into slot `i`, after the history the chunk before
  // it leaves. False when no input was left.
  bool FillSlot(size_t i) {
    // Made here, never moved: helpers read the other slots meanwhile.
    if (slots_[i] == nullptr) slots_[i] = std::make_unique<ChunkSlot>();
    ChunkSlot& slot = *slots_[i];
    slot.history = static_cast<int32_t>(history_.size());
    std::copy(history_.begin(), history_.end(), slot.input.begin());
    int32_t end = slot.history;
    // The rest of the chunk asked for at once: a file is read in few calls.
    while (!at_end_ && end < slot.history + kChunk) {
      size_t want = static_cast<size_t>(slot.history + kChunk - end);
      size_t got = read_(std::span<uint8_t>(slot.input.data() + end, want));
      if (got == 0) {
        at_end_ = true;
      } else {
        got = std::min(got, want);
        end += static_cast<int32_t>(got);
        total_in_ += got;
      }
    }
    if (end == slot.history) return false;
    slot.size = end;
    std::fill_n(slot.input.begin() + end, kChunkSlack, 0);
    int32_t keep = std::min(end, kHistory);
    history_.assign(slot.input.begin() + (end - keep), slot.input.begin() + end);
    return true;
  }

  void Queue(size_t i) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[i]->state = ChunkSlot::State::kQueued;
      queue_.push_back(i);
    }
    work_.notify_one();
  }

  // One helper more while the chunks waiting outnumber the threads on
  // them, up to one fewer than threads_ (this thread is the last).
  void StartHelpers(uint64_t waiting) {
    while (!no_more_helpers_ && helpers_.size() + 1 < threads_ && helpers_.size() + 1 < waiting) {
      try {
        helpers_.emplace_back(
            [this, encoder = std::make_shared<ChunkEncoder>(options_, dictionary_code_)] { Help(*encoder); });
      } catch (const std::system_error&) {
        no_more_helpers_ = true;
      }
    }
  }

  // The next queued chunk, marked as being encoded; nullptr when none is.
  // Called with mutex_ held.
  ChunkSlot* TakeQueued() {
    if (queue_.empty()) return nullptr;
    ChunkSlot* slot = slots_[queue_.front()].get();
    queue_.pop_front();
    slot->state = ChunkSlot::State::kEncoding;
    return slot;
  }

  void Encode(ChunkSlot& slot, ChunkEncoder& encoder) {
    encoder.Encode(slot.input.data(), slot.history, slot.size, slot.bits);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.state = ChunkSlot::State::kDone;
    }
    done_.notify_all();
  }

  // Until `slot` is encoded, encodes queued chunks here or waits.
  void WaitFor(ChunkSlot& slot, ChunkEncoder& encoder) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (slot.state != ChunkSlot::State::kDone) {
      if (ChunkSlot* queued = TakeQueued()) {
        lock.unlock();
        Encode(*queued, encoder);
        lock.lock();
      } else {
        done_.wait(lock);
      }
    }
  }

  // A helper encodes queued chunks until stopped.
  void Help(ChunkEncoder& encoder) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      ChunkSlot* slot = TakeQueued();
      lock.unlock();
      Encode(*slot, encoder);
      lock.lock();
    }
  }

  void Append(const ChunkBits& chunk) {
    uint64_t whole = chunk.bits / 8;
    const uint8_t* bytes = chunk.bytes.data();
    writer_.PutBytes(bytes, whole);
    int rest = static_cast<int>(chunk.bits % 8);
    if (rest > 0) writer_.Put(bytes[whole] & ((1u << rest) - 1), rest);
  }

  // Hands the output on in whole pieces of kPieceSize bytes, keeping the
  // rest for later; at the end everything goes.
  bool Flush(bool final = false) {
    size_t at = 0;
    while (out_.size() - at >= kPieceSize || (final && at < out_.size())) {
      size_t piece = std::min(kPieceSize, out_.size() - at);
      if (!write_(std::span<const uint8_t>(out_.data() + at, piece))) return false;
      at += piece;
    }
    out_.erase(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(at));
    return true;
  }

  const ReadFn& read_;
  const WriteFn& write_;
  ImplodeOptions options_;
  uint8_t dictionary_code_;
  unsigned threads_;
  size_t ring_;                                    // slots in the ring
  std::vector<std::unique_ptr<ChunkSlot>> slots_;  // ring_ of them, each made when first used
  std::vector<uint8_t> history_;
  bool at_end_ = false;
  uint64_t total_in_ = 0;
  std::vector<uint8_t> out_;
  BitWriter writer_;

  // The chunks queued for encoding (slot numbers, oldest first) and the
  // slots' states are guarded by mutex_; a helper waits on work_ for a
  // chunk, the calling thread on done_ for the oldest to be done.
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<size_t> queue_;
  bool stopping_ = false;
  bool no_more_helpers_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace

Status Implode(const ReadFn& read, const WriteFn& write, const ImplodeOptions& options) {
  if (options.coding != LiteralCoding::kPlain && options.coding != LiteralCoding::kCoded) {
    return Status::InvalidInput("literal coding must be 0 or 1");
  }
  uint8_t code = kMinDictionaryCode;
  while (code <= kMaxDictionaryCode && DictionarySize(code) != options.dictionary_size) ++code;
  if (code > kMaxDictionaryCode) return Status::InvalidInput("dictionary size must be 1024, 2048 or 4096");
  Imploder imploder(read, write, options, code);
  return imploder.Run();
}

}  // namespace store::archive
