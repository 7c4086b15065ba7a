// A table file read as its bytes come, front to back, without the file:
// from an archive while it is expanded, say. The header is parsed as the
// table store's open parses it, and each whole record is handed on as soon
// as its last byte has come, so that memory holds a record at a time, never
// the table.
//
// The records are those the store reads from a file of these bytes: every
// whole record up to the header's count, and after it every whole record up
// to one that begins with the end-of-file byte; a partial record at the end
// is none.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "facilities/status.h"
#include "store/format/field.h"
#include "store/format/table_header.h"

namespace store {

class TableStream {
 public:
  // `header` is told of the header once it has come (and may refuse the
  // table with a failure, which every later Feed returns); `record` of each
  // record after it, deletion mark first, numbered from 1.
  using HeaderFn = std::function<facilities::Status(const TableHeader& header)>;
  using RecordFn = std::function<facilities::Status(uint32_t recno, std::span<const uint8_t> record)>;

  TableStream(HeaderFn header, RecordFn record)
      : on_header_(std::move(header)), on_record_(std::move(record)) {}

  // The next bytes of the file. Corrupt for a header the store would refuse
  // (the rule given, when one was, applied to its fields).
  facilities::Status Feed(std::span<const uint8_t> bytes);
  // The file has ended: Corrupt when it ended inside its header.
  facilities::Status Finish();

  void SetFieldRule(FieldRule rule) { field_rule_ = std::move(rule); }
  // The header's bytes (fixed part, descriptors and terminator), once read.
  const std::vector<uint8_t>& header_bytes() const { return header_bytes_; }

 private:
  facilities::Status TakeHeader(std::span<const uint8_t>& bytes);
  facilities::Status TakeRecords(std::span<const uint8_t>& bytes);

  HeaderFn on_header_;
  RecordFn on_record_;
  FieldRule field_rule_;
  facilities::Status failed_;
  std::vector<uint8_t> header_bytes_;
  uint32_t header_length_ = 0;  // 0 until the fixed part has come
  bool header_done_ = false;
  TableHeader header_;
  std::vector<uint8_t> partial_;  // the start of a record whose end has not come
  uint32_t records_ = 0;
  bool ended_ = false;  // a record past the count began with the end-of-file byte
};

}  // namespace store
