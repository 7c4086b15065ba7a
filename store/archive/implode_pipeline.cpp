// The encoder's pipeline. The input is cut into chunks of kChunk bytes,
// each held whole after the dictionary's history and encoded by a
// ChunkEncoder on any of as many threads as the process may run on (up to
// kMaxThreads); the chunks' bits are joined in order into one stream.
// Reading, encoding and joining overlap: while the calling thread joins the
// oldest chunk and reads the next, the helpers encode those read before.
// Where the chunks begin depends only on the input, so the stream is the
// same whatever the number of threads.
// ImplodeFirstLast sets the first chunk aside and encodes it last: the bits
// of the chunks after it are spilled as they come (a stream of their own,
// from bit 0) and joined behind the first chunk's once it is known.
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
  // ImplodeFirstLast's callbacks besides the input and the output.
  struct FirstLast {
    const ReadFn& first;
    const WriteFn& spill;
    const ReadFn& spill_back;
  };

  Imploder(const ReadFn& read, const WriteFn& write, const ImplodeOptions& options, uint8_t dictionary_code,
           const FirstLast* first_last = nullptr)
      : read_(read),
        write_(write),
        first_last_(first_last),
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
    // Set aside, the first chunk's bits come first only in the joined stream.
    if (first_last_ == nullptr) PutStreamHeader(writer_);
    std::unique_ptr<ChunkEncoder> own;  // this thread's, made when there is input
    uint64_t read = 0;                  // chunks read and queued
    uint64_t written = 0;               // chunks whose bits are written
    for (;;) {
      while (!at_end_ && read - written < ring_ && FillSlot(read % ring_)) {
        if (first_last_ != nullptr && read == 0) {
          // Only its length and its end, the history of the next chunk, are kept.
          first_size_ = slots_[0]->size;
          first_end_ = history_;
          ++read;
          ++written;
          continue;
        }
        Queue(read % ring_);
        ++read;
        StartHelpers(read - written);
      }
      if (written == read) break;
      ChunkSlot& oldest = *slots_[written % ring_];
      if (own == nullptr) own = std::make_unique<ChunkEncoder>(options_, dictionary_code_);
      WaitFor(oldest, *own);
      Append(writer_, oldest.bits);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        oldest.state = ChunkSlot::State::kFree;
      }
      ++written;
      if (!Flush(first_last_ != nullptr ? first_last_->spill : write_))
        return Status::IoError("the compressed output could not be written");
    }
    // End code: flag, length symbol 15, extra 255.
    const Code& end_code = Tables().length[kLengthSymbols - 1];
    writer_.Put(kCopyFlag | uint32_t{end_code.bits} << 1 | 0xFFu << (1 + end_code.length),
                1 + end_code.length + 8);
    if (first_last_ != nullptr) {
      const uint64_t rest_bits = flushed_ * 8 + writer_.bit_count();
      writer_.Finish();
      if (!Flush(first_last_->spill, true))
        return Status::IoError("the compressed output could not be spilled");
      if (own == nullptr) own = std::make_unique<ChunkEncoder>(options_, dictionary_code_);
      return JoinFirst(rest_bits, *own);
    }
    writer_.Finish();
    if (total_in_ == 0) out_.resize(kMinStreamSize, 0);
    if (!Flush(write_, true)) return Status::IoError("the compressed output could not be written");
    return Status::Ok();
  }

 private:
  void PutStreamHeader(BitWriter& writer) const {
    writer.Put(static_cast<uint8_t>(options_.coding), 8);
    writer.Put(dictionary_code_, 8);
  }

  // The first chunk, read again now that it is final, encoded and written
  // after the stream's header, then the spilled bits of the rest
  // (`rest_bits` of them) behind it.
  Status JoinFirst(uint64_t rest_bits, ChunkEncoder& encoder) {
    std::vector<uint8_t> first(kChunk + kChunkSlack, 0);
    int32_t size = 0;
    for (size_t got = 1; got > 0 && size < kChunk;) {
      got = std::min(first_last_->first(std::span<uint8_t>(first.data() + size, kChunk - size)),
                     static_cast<size_t>(kChunk - size));
      size += static_cast<int32_t>(got);
    }
    // A chunk after it was encoded with the end it had then as history.
    const bool followed = total_in_ > static_cast<uint64_t>(first_size_);
    const bool same_end =
        size == first_size_ &&
        (!followed || std::equal(first_end_.begin(), first_end_.end(),
                                 first.begin() + size - static_cast<ptrdiff_t>(first_end_.size())));
    if (!same_end)
      return Status::InvalidInput("the input's first chunk changed where the rest reaches back into it");
    ChunkBits bits;
    if (size > 0) encoder.Encode(first.data(), 0, size, bits);

    out_.clear();
    flushed_ = 0;
    BitWriter joined(out_);
    PutStreamHeader(joined);
    Append(joined, bits);
    std::vector<uint8_t> block(kSpillBlock);
    for (uint64_t left = rest_bits; left > 0;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), (left + 7) / 8));
      size_t got = 0;
      while (got < want) {
        const size_t more = first_last_->spill_back(std::span<uint8_t>(block.data() + got, want - got));
        if (more == 0) return Status::IoError("the spilled output could not be read back");
        got += std::min(more, want - got);
      }
      const uint64_t piece_bits = std::min<uint64_t>(left, uint64_t{got} * 8);
      joined.PutBytes(block.data(), static_cast<size_t>(piece_bits / 8));
      if (const int rest = static_cast<int>(piece_bits % 8); rest > 0)
        joined.Put(block[piece_bits / 8] & ((1u << rest) - 1), rest);
      left -= piece_bits;
      if (!Flush(write_)) return Status::IoError("the compressed output could not be written");
    }
    joined.Finish();
    if (total_in_ == 0) out_.resize(kMinStreamSize, 0);
    if (!Flush(write_, true)) return Status::IoError("the compressed output could not be written");
    return Status::Ok();
  }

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

  static void Append(BitWriter& writer, const ChunkBits& chunk) {
    uint64_t whole = chunk.bits / 8;
    const uint8_t* bytes = chunk.bytes.data();
    writer.PutBytes(bytes, whole);
    int rest = static_cast<int>(chunk.bits % 8);
    if (rest > 0) writer.Put(bytes[whole] & ((1u << rest) - 1), rest);
  }

  // Hands the output on to `to` in whole pieces of kPieceSize bytes,
  // keeping the rest for later; at the end everything goes.
  bool Flush(const WriteFn& to, bool final = false) {
    size_t at = 0;
    while (out_.size() - at >= kPieceSize || (final && at < out_.size())) {
      size_t piece = std::min(kPieceSize, out_.size() - at);
      if (!to(std::span<const uint8_t>(out_.data() + at, piece))) return false;
      at += piece;
    }
    out_.erase(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(at));
    flushed_ += at;
    return true;
  }

  // The spilled bits are read back this many bytes at a time.
  static constexpr size_t kSpillBlock = size_t{1} << 16;

  const ReadFn& read_;
  const WriteFn& write_;
  const FirstLast* first_last_;
  int32_t first_size_ = 0;          // the first chunk's length, set aside
  std::vector<uint8_t> first_end_;  // its end as first read
  ImplodeOptions options_;
  uint8_t dictionary_code_;
  unsigned threads_;
  size_t ring_;                                    // slots in the ring
  std::vector<std::unique_ptr<ChunkSlot>> slots_;  // ring_ of them, each made when first used
  std::vector<uint8_t> history_;
  bool at_end_ = false;
  uint64_t total_in_ = 0;
  std::vector<uint8_t> out_;
  uint64_t flushed_ = 0;  // bytes of out_ handed on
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

// The dictionary code of the options, or why there is none.
facilities::Result<uint8_t> CheckedCode(const ImplodeOptions& options) {
  if (options.coding != LiteralCoding::kPlain && options.coding != LiteralCoding::kCoded) {
    return Status::InvalidInput("literal coding must be 0 or 1");
  }
  uint8_t code = kMinDictionaryCode;
  while (code <= kMaxDictionaryCode && DictionarySize(code) != options.dictionary_size) ++code;
  if (code > kMaxDictionaryCode) return Status::InvalidInput("dictionary size must be 1024, 2048 or 4096");
  return code;
}

}  // namespace

Status Implode(const ReadFn& read, const WriteFn& write, const ImplodeOptions& options) {
  auto code = CheckedCode(options);
  if (!code.ok()) return code.status();
  Imploder imploder(read, write, options, *code);
  return imploder.Run();
}

Status ImplodeFirstLast(const ReadFn& read, const ReadFn& first, const WriteFn& spill,
                        const ReadFn& spill_back, const WriteFn& write, const ImplodeOptions& options) {
  auto code = CheckedCode(options);
  if (!code.ok()) return code.status();
  const Imploder::FirstLast first_last{first, spill, spill_back};
  Imploder imploder(read, write, options, *code, &first_last);
  return imploder.Run();
}

}  // namespace store::archive
