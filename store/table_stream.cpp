/*
 * Turns arbitrary pieces of a table file into one header callback followed by a run of record
 * callbacks. Feed gathers the header first, then passes what is left of the same piece on to the
 * records. A failure from parsing, the field rule or a callback is kept, and later calls to Feed
 * and Finish return it. Finish must follow the last Feed, because Feed reports a header still
 * incomplete as Ok.
 */
#include "store/table_stream.h"

#include <algorithm>
#include <limits>

#include "store/format/dbf_format.h"

namespace store {

using facilities::Status;

namespace {
constexpr size_t kFixedHeader = 32;
}  // namespace

Status TableStream::TakeHeader(std::span<const uint8_t>& bytes) {
  // Takes just the shortfall: with 20 of 32 bytes held, at most 12 more.
  auto take = [&](size_t wanted) {
    const size_t n =
        std::min(bytes.size(), wanted > header_bytes_.size() ? wanted - header_bytes_.size() : 0);
    header_bytes_.insert(header_bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    return header_bytes_.size() >= wanted;
  };
  if (header_length_ == 0) {
    if (!take(kFixedHeader)) return Status::Ok();
    auto length = HeaderLength(header_bytes_);
    if (!length.ok()) return length.status();
    header_length_ = *length;
  }
  if (!take(header_length_)) return Status::Ok();
  auto header = ParseTableHeader(header_bytes_, std::numeric_limits<uint64_t>::max());
  if (!header.ok()) return header.status();
  header_ = std::move(*header);
  if (field_rule_) DISCOTEL_RETURN_IF_ERROR(field_rule_(header_.fields));
  header_done_ = true;
  return on_header_ ? on_header_(header_) : Status::Ok();
}

Status TableStream::TakeRecords(std::span<const uint8_t>& bytes) {
  const size_t length = header_.record_length;
  auto one = [&](std::span<const uint8_t> record) {
    // With a claimed count of 1, record 1 is handed on whatever byte it begins with; from record 2
    // on, the end-of-file byte stops the stream.
    if (records_ >= header_.claimed_count && record[0] == dbf::kEndOfFile) {
      ended_ = true;
      return Status::Ok();
    }
    ++records_;
    return on_record_(records_, record);
  };
  if (!partial_.empty()) {
    const size_t n = std::min(bytes.size(), length - partial_.size());
    partial_.insert(partial_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (partial_.size() < length) return Status::Ok();
    DISCOTEL_RETURN_IF_ERROR(one(partial_));
    partial_.clear();
  }
  while (!ended_ && bytes.size() >= length) {
    DISCOTEL_RETURN_IF_ERROR(one(bytes.first(length)));
    bytes = bytes.subspan(length);
  }
  // Less than one record is left. It is copied because the span does not own its bytes.
  if (!ended_) partial_.assign(bytes.begin(), bytes.end());
  bytes = {};
  return Status::Ok();
}

Status TableStream::Feed(std::span<const uint8_t> bytes) {
  if (!failed_.ok()) return failed_;
  if (!header_done_) failed_ = TakeHeader(bytes);
  if (failed_.ok() && header_done_ && !ended_ && !bytes.empty()) failed_ = TakeRecords(bytes);
  return failed_;
}

Status TableStream::Finish() {
  if (!failed_.ok()) return failed_;
  if (!header_done_) return Status::Corrupt("the table ends inside its header");
  return Status::Ok();
}

}  // namespace store
