#include "store/archive/archive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/archive/codec.h"
#include "store/archive/table_check.h"

namespace store::archive {

using facilities::OpenMode;
using facilities::Status;

Archive::Archive(facilities::FileSystem& fs, ConsoleLineFn console_line)
    : fs_(fs), console_line_(std::move(console_line)) {}

Archive::~Archive() = default;

ArchiveResult Archive::PackTable() { return Compress(kTableName); }

ArchiveResult Archive::UnpackArchive() { return Run(kArchiveName, kTableName, false, true); }

ArchiveResult Archive::Compress(std::string_view fname) { return Run(fname, kArchiveName, true, false); }

ArchiveResult Archive::Expand(std::string_view inname, std::string_view outname) {
  return Run(inname, outname, false, false);
}

ArchiveResult Archive::Run(std::string_view inname, std::string_view outname, bool compress, bool check_table) {
  ArchiveResult result;
  in_name_ = fs_.Resolve(inname);
  auto input = fs_.Open(in_name_, OpenMode::kRead);
  if (!input.ok()) {
    console_line_("Error opening " + std::string(inname));
    result.status = input.status();
    return result;
  }
  result.opened = true;
  INHANDLE = std::move(input).value();
  in_offset_ = 0;
  last_byte_ = 0;
  io_status_ = Status::Ok();
  output_failed_ = false;
  codec_status_ = Status::Ok();

  auto output = facilities::AtomicFile::Create(fs_, fs_.Resolve(outname));
  if (!output.ok()) {
    INHANDLE.reset();
    result.status = output.status();
    result.output_failed = true;
    return result;
  }
  OUTHANDLE = std::move(output).value();

  if (compress) {
    RunImplode(4096, 1);
  } else {
    RunExplode();
  }
  INHANDLE.reset();

  Status status = io_status_;
  if (status.ok() && !codec_status_.ok()) {
    status = codec_status_.kind() == Status::Kind::kCorrupt
                 ? Status::Corrupt(in_name_ + ": " + codec_status_.message())
                 : codec_status_;
  }
  result.output_failed = !status.ok() && output_failed_;
  if (status.ok() && check_table) status = CheckExpandedTable();
  if (status.ok()) {
    status = OUTHANDLE->Commit();
    result.output_failed = !status.ok();
  }
  // Not committed: the destructor removes the temporary file.
  OUTHANDLE.reset();
  result.status = status;
  return result;
}

Status Archive::CheckExpandedTable() {
  facilities::File& file = OUTHANDLE->file();
  uint64_t size = OUTHANDLE->written();
  std::vector<uint8_t> head(static_cast<size_t>(std::min(size, kTableHeadNeeded)));
  size_t got = 0;
  DISCOTEL_RETURN_IF_ERROR(file.ReadAt(0, head, &got));
  head.resize(got);
  return CheckTableImage(head, size, last_byte_, field_rule_);
}

void Archive::Fail(Status status) {
  if (io_status_.ok()) io_status_ = std::move(status);
}

bool Archive::RunImplode(uint16_t dictionary_size, uint16_t type) {
  transfer_.dictionary_size = dictionary_size;
  transfer_.compression_type = type;
  ImplodeOptions options;
  options.dictionary_size = transfer_.dictionary_size;
  options.coding = static_cast<LiteralCoding>(transfer_.compression_type);
  codec_status_ =
      Implode([this](std::span<uint8_t> buffer) { return ReadForCodec(buffer.data(), buffer.size()); },
              [this](std::span<const uint8_t> piece) {
                WriteFromCodec(const_cast<uint8_t*>(piece.data()), piece.size());
                return io_status_.ok();
              },
              options);
  return false;
}

bool Archive::RunExplode() {
  codec_status_ =
      Explode([this](std::span<uint8_t> buffer) { return ReadForCodec(buffer.data(), buffer.size()); },
              [this](std::span<const uint8_t> piece) {
                WriteFromCodec(const_cast<uint8_t*>(piece.data()), piece.size());
                return io_status_.ok();
              });
  return false;
}

size_t Archive::ReadForCodec(uint8_t* buffer, size_t size) {
  transfer_.buffer = buffer;
  transfer_.count = static_cast<uint16_t>(std::min(size, kPieceSize));
  ReadData();
  return transfer_.count;
}

void Archive::WriteFromCodec(uint8_t* buffer, size_t size) {
  transfer_.buffer = buffer;
  transfer_.count = static_cast<uint16_t>(std::min(size, kPieceSize));
  WriteData();
}

size_t Archive::ReadData() {
  size_t size = TransferSize();
  std::string buff(size, ' ');
  size_t bytes_read = 0;
  if (io_status_.ok() && INHANDLE != nullptr) {
    Status status =
        INHANDLE->ReadAt(in_offset_, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buff.data()), size), &bytes_read);
    if (!status.ok()) {
      // The codec sees the end of its input; the entry reports the failure.
      Fail(status);
      bytes_read = 0;
    }
  }
  in_offset_ += bytes_read;
  SetTransferBuffer(buff, bytes_read);
  return bytes_read;
}

bool Archive::WriteData() {
  size_t size = TransferSize();
  if (io_status_.ok() && size > 0 && OUTHANDLE != nullptr) {
    std::string buff = TransferBuffer();
    Status status = OUTHANDLE->Append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buff.data()), size));
    if (!status.ok()) {
      output_failed_ = io_status_.ok();
      Fail(status);
    }
    last_byte_ = static_cast<uint8_t>(buff[size - 1]);
  }
  return true;
}

std::string Archive::TransferBuffer() const {
  return std::string(reinterpret_cast<const char*>(transfer_.buffer), transfer_.count);
}

void Archive::SetTransferBuffer(std::string_view buffer, std::optional<size_t> count) {
  // Never past the codec's buffer, whose size is the request's count.
  size_t n = std::min({count.value_or(transfer_.count), size_t{transfer_.count}, buffer.size()});
  if (count.has_value()) transfer_.count = static_cast<uint16_t>(n);
  if (n > 0) std::memcpy(transfer_.buffer, buffer.data(), n);
}

}  // namespace store::archive
