#include "store/archive/archive.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "store/archive/codec.h"
#include "store/archive/table_check.h"

namespace store::archive {

using facilities::OpenMode;
using facilities::Status;

namespace {

// The two files of one run and the first failure of a read or a write on
// them. After a failure the codec sees the end of its input and a refused
// write, and the run reports the failure. The codec's pieces are gathered
// and written a block at a time: a table of 240 MB goes to the file in a
// few hundred writes rather than sixty thousand, each page of it in one
// large write (which the file system keeps in large pages, cheap to read
// and to erase later). Flush writes what is gathered once the codec ends.
class FileTransfer {
 public:
  FileTransfer(facilities::File& input, facilities::AtomicFile& output) : input_(input), output_(output) {
    pending_.reserve(kWriteBlock);
  }

  ReadFn Reader() {
    return [this](std::span<uint8_t> buffer) -> size_t {
      if (!failure_.ok()) return 0;
      size_t got = 0;
      Status status = input_.ReadAt(offset_, buffer, &got);
      if (!status.ok()) {
        failure_ = std::move(status);
        return 0;
      }
      offset_ += got;
      return got;
    };
  }

  // The input while it is written: each read waits for final bytes.
  ReadFn GrowingReader(const FinalEnd& final_end) {
    return [this, &final_end](std::span<uint8_t> buffer) -> size_t {
      if (!failure_.ok()) return 0;
      const std::optional<uint64_t> end = final_end(offset_);
      if (!end) {
        failure_ = Status::IoError("the table was not completed");
        return 0;
      }
      if (*end <= offset_) return 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), *end - offset_));
      size_t got = 0;
      Status status = input_.ReadAt(offset_, buffer.first(want), &got);
      if (status.ok() && got == 0 && *end != kComplete)
        status = Status::IoError("the table ends before its final bytes");
      if (!status.ok()) {
        failure_ = std::move(status);
        return 0;
      }
      offset_ += got;
      return got;
    };
  }

  WriteFn Writer() {
    return [this](std::span<const uint8_t> piece) {
      if (!failure_.ok()) return false;
      if (piece.empty()) return true;
      last_byte_ = piece.back();
      pending_.insert(pending_.end(), piece.begin(), piece.end());
      return pending_.size() < kWriteBlock || Flush();
    };
  }

  // Writes what the codec has handed over and not yet written; false (the
  // failure kept) when the output refuses it.
  bool Flush() {
    if (!failure_.ok()) return false;
    if (pending_.empty()) return true;
    Status status = output_.Append(pending_);
    pending_.clear();
    if (!status.ok()) {
      failure_ = std::move(status);
      output_failed_ = true;
      return false;
    }
    return true;
  }

  // A failure met beside the transfer, kept as one of its own (the first
  // stays): `output` when it was in writing output.
  void Fail(const Status& status, bool output) {
    if (!failure_.ok() || status.ok()) return;
    failure_ = status;
    output_failed_ = output;
  }

  facilities::File& input() { return input_; }
  facilities::AtomicFile& output() { return output_; }
  const Status& failure() const { return failure_; }
  bool output_failed() const { return output_failed_; }
  uint8_t last_byte() const { return last_byte_; }

 private:
  static constexpr size_t kWriteBlock = size_t{1} << 20;

  facilities::File& input_;
  facilities::AtomicFile& output_;
  uint64_t offset_ = 0;
  std::vector<uint8_t> pending_;  // handed over by the codec, not yet written
  uint8_t last_byte_ = 0;
  Status failure_;
  bool output_failed_ = false;  // failure_ came from writing the output
};

// The status of the kind `why` is, its message led by `lead`.
Status Led(const std::string& lead, const Status& why) {
  std::string message = lead + "; " + why.message();
  switch (why.kind()) {
    case Status::Kind::kOk:
      return why;
    case Status::Kind::kNotFound:
      return Status::NotFound(message);
    case Status::Kind::kCorrupt:
      return Status::Corrupt(message);
    case Status::Kind::kInvalidInput:
      return Status::InvalidInput(message);
    case Status::Kind::kDiskFull:
      return Status::DiskFull(message);
    case Status::Kind::kIoError:
      break;
  }
  return Status::IoError(message);
}

Status CheckExpandedTable(facilities::AtomicFile& output, uint8_t last_byte, const FieldRule& rule) {
  uint64_t size = output.written();
  std::vector<uint8_t> head(static_cast<size_t>(std::min(size, kTableHeadNeeded)));
  size_t got = 0;
  DISCOTEL_RETURN_IF_ERROR(output.file().ReadAt(0, head, &got));
  head.resize(got);
  return CheckTableImage(head, size, last_byte, rule);
}

using Codec = std::function<Status(FileTransfer&)>;

ArchiveResult Run(facilities::FileSystem& from, std::string_view input_name, facilities::FileSystem& fs,
                  std::string_view output_name, const Codec& codec, const std::optional<FieldRule>& table) {
  ArchiveResult result;
  const std::string in_name = from.Resolve(input_name);
  auto input = from.Open(in_name, OpenMode::kRead);
  if (!input.ok()) {
    result.status = Led("Error opening " + std::string(input_name), input.status());
    return result;
  }
  result.opened = true;
  auto output = facilities::AtomicFile::Create(fs, fs.Resolve(output_name));
  if (!output.ok()) {
    result.status = output.status();
    result.output_failed = true;
    return result;
  }

  FileTransfer transfer(**input, **output);
  Status codec_status = codec(transfer);
  input->reset();
  if (codec_status.ok()) transfer.Flush();

  Status status = transfer.failure();
  if (status.ok() && !codec_status.ok()) {
    status = codec_status.kind() == Status::Kind::kCorrupt
                 ? Status::Corrupt(in_name + ": " + codec_status.message())
                 : codec_status;
  }
  result.output_failed = !status.ok() && transfer.output_failed();
  if (status.ok() && table.has_value()) status = CheckExpandedTable(**output, transfer.last_byte(), *table);
  if (status.ok()) {
    status = (*output)->Commit();
    result.output_failed = !status.ok();
  }
  // Not committed: the output's destructor removes the temporary file.
  result.status = status;
  return result;
}

}  // namespace

ArchiveResult Compress(facilities::FileSystem& fs, std::string_view input, std::string_view output) {
  return Compress(fs, input, fs, output);
}

ArchiveResult Compress(facilities::FileSystem& from, std::string_view input, facilities::FileSystem& to,
                       std::string_view output) {
  ImplodeOptions options;
  options.dictionary_size = 4096;
  options.coding = LiteralCoding::kCoded;
  return Run(
      from, input, to, output,
      [&options](FileTransfer& transfer) { return Implode(transfer.Reader(), transfer.Writer(), options); },
      std::nullopt);
}

ArchiveResult CompressGrowing(facilities::FileSystem& from, std::string_view input,
                              facilities::FileSystem& to, std::string_view output,
                              const FinalEnd& final_end) {
  ImplodeOptions options;
  options.dictionary_size = 4096;
  options.coding = LiteralCoding::kCoded;
  const std::string spill_name = from.Resolve(input) + ".BITS";
  auto codec = [&](FileTransfer& transfer) {
    auto spill = facilities::AtomicFile::Create(from, spill_name);
    if (!spill.ok()) {
      transfer.Fail(spill.status(), true);
      return spill.status();
    }
    (*spill)->KeepFromDisk();
    FileTransfer first(transfer.input(), transfer.output());
    FileTransfer spilled((*spill)->file(), **spill);
    const ReadFn spill_read = spilled.Reader();
    bool spill_flushed = false;
    const ReadFn spill_back = [&](std::span<uint8_t> buffer) -> size_t {
      if (!spill_flushed && !spilled.Flush()) return 0;
      spill_flushed = true;
      return spill_read(buffer);
    };
    Status status = ImplodeFirstLast(transfer.GrowingReader(final_end), first.Reader(), spilled.Writer(),
                                     spill_back, transfer.Writer(), options);
    // The spill is written output too: a full disk is a full disk.
    transfer.Fail(spilled.failure(), spilled.output_failed());
    transfer.Fail(first.failure(), false);
    return status;
  };
  return Run(from, input, to, output, codec, std::nullopt);
}

ArchiveResult Expand(facilities::FileSystem& fs, std::string_view input, std::string_view output,
                     const std::optional<FieldRule>& table) {
  return Expand(fs, input, fs, output, table);
}

ArchiveResult Expand(facilities::FileSystem& from, std::string_view input, facilities::FileSystem& to,
                     std::string_view output, const std::optional<FieldRule>& table) {
  return Run(
      from, input, to, output,
      [](FileTransfer& transfer) { return Explode(transfer.Reader(), transfer.Writer()); }, table);
}

}  // namespace store::archive
