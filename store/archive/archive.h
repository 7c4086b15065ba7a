// The archive routines: CD.DBF compressed into CD.CMP and back, through the
// codec's read and write callbacks, over the FileSystem.
//
// The output is written under a temporary name and put in place only when
// the whole input was read, the stream ended properly and every write
// completed; a failure leaves an existing output file as it was. Expanding
// at start-up (UnpackArchive) also requires the result to be a well-formed table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/format/field.h"

namespace store::archive {

// Writes one console line ("Error opening CD.DBF").
using ConsoleLineFn = std::function<void(std::string_view)>;

// The outcome of Compress and Expand.
struct ArchiveResult {
  // The routine's own true/false: false only when the input could not be
  // opened.
  bool opened = false;
  // Ok when the output is complete and in place; otherwise why not.
  facilities::Status status;
  // The failure was in writing the output (a full disk, a folder that
  // cannot be written), not in reading or decoding the input.
  bool output_failed = false;
  bool ok() const { return status.ok(); }
};

// The record shared by the entries, the callbacks and the transfer
// routines while the codec runs.
struct TransferRecord {
  uint16_t count = 0;            // bytes wanted (read) or offered (write)
  uint16_t dictionary_size = 0;  // RunImplode's first argument
  uint16_t compression_type = 0;  // RunImplode's second argument
  uint8_t* buffer = nullptr;     // the codec's buffer for the request
};

constexpr std::string_view kArchiveName = "CD.CMP";
constexpr std::string_view kTableName = "CD.DBF";

class Archive {
 public:
  Archive(facilities::FileSystem& fs, ConsoleLineFn console_line);
  ~Archive();

  // Compress("CD.DBF").
  ArchiveResult PackTable();
  // Expand("CD.CMP", "CD.DBF"), where the result must also be a
  // well-formed table, whose fields meet the rule given to SetFieldRule, to
  // be put in place.
  ArchiveResult UnpackArchive();
  // What the fields of a table expanded by UnpackArchive must meet.
  void SetFieldRule(FieldRule rule) { field_rule_ = std::move(rule); }
  // Compresses `fname` into CD.CMP (coding 1, dictionary 4096). When `fname`
  // cannot be opened: "Error opening " + fname on the console, opened false,
  // and no output is created.
  ArchiveResult Compress(std::string_view fname);
  // Expands the archive `inname` into `outname`.
  ArchiveResult Expand(std::string_view inname, std::string_view outname);

  // Run the codec over INHANDLE and OUTHANDLE; false, always (the codec's
  // own status is kept for the entry that called them).
  bool RunImplode(uint16_t dictionary_size, uint16_t type);
  bool RunExplode();

  // The callbacks handed to the codec, and the routines they run.
  size_t ReadForCodec(uint8_t* buffer, size_t size);
  void WriteFromCodec(uint8_t* buffer, size_t size);
  size_t ReadData();
  bool WriteData();

  // The transfer routines.
  size_t TransferSize() const { return transfer_.count; }
  std::string TransferBuffer() const;
  // Copies `count` bytes of `buffer` (or transfer-count bytes when no count
  // is given, and then the count becomes the transfer count) into the
  // codec's buffer; never more than `buffer` holds.
  void SetTransferBuffer(std::string_view buffer, std::optional<size_t> count = std::nullopt);

  const TransferRecord& transfer() const { return transfer_; }

 private:
  ArchiveResult Run(std::string_view inname, std::string_view outname, bool compress, bool check_table);
  facilities::Status CheckExpandedTable();
  void Fail(facilities::Status status);

  facilities::FileSystem& fs_;
  ConsoleLineFn console_line_;
  FieldRule field_rule_;
  TransferRecord transfer_;
  // The files of the running Compress or Expand.
  std::unique_ptr<facilities::File> INHANDLE;
  std::unique_ptr<facilities::AtomicFile> OUTHANDLE;
  std::string in_name_;
  uint64_t in_offset_ = 0;
  uint8_t last_byte_ = 0;
  // The first failure of a read or write inside the codec's run, and the
  // codec's own result.
  bool output_failed_ = false;  // io_status_ came from writing the output
  facilities::Status io_status_;
  facilities::Status codec_status_;
};

}  // namespace store::archive
