// DbfTable: opening and closing a table, reading its records, and the
// writes that change a file in place (a field, a deleted flag, an appended
// record, the header's count).
#include "store/dbf_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "facilities/little_endian.h"
#include "store/dbf_table_parts.h"
#include "store/format/dbf_format.h"

namespace store {

using facilities::File;
using facilities::OpenMode;
using facilities::Status;

DbfTable::DbfTable(facilities::FileSystem& fs, facilities::Clock& clock) : fs_(fs), clock_(clock) {}
DbfTable::~DbfTable() { CloseAll(); }

Date DbfTable::Today() const {
  facilities::DateTime now = clock_.Now();
  return Date{now.year, now.month, now.day};
}

void DbfTable::CloseAll() {
  if (file_ != nullptr) {
    closed_.bytes = std::move(header_);
    closed_.header.header_length = header_length_;
    closed_.header.record_length = record_length_;
    closed_.header.fields = std::move(fields_);
    closed_.field_numbers = std::move(field_numbers_);
    closed_.valid = true;
  }
  file_.reset();
  index_.reset();
  fields_.clear();
  field_numbers_.clear();
  header_.clear();
  file_name_.clear();
  count_ = 0;
  recno_ = 1;
  bof_ = false;
  ForgetRecordsRead();
  blank_.clear();
}

void DbfTable::ForgetRecordsRead() {
  cache_.clear();
  cache_count_ = 0;
  map_ = nullptr;
  mapped_ = 0;
  mappable_ = true;
  loads_unmapped_ = 0;
  current_ = nullptr;
  ++generation_;
}

Status DbfTable::Open(std::string_view name) {
  CloseAll();
  return OpenFile(fs_.Resolve(std::string(name) + ".DBF"));
}

Status DbfTable::OpenFile(const std::string& file_name) {
  auto opened = fs_.Open(file_name, OpenMode::kReadWrite);
  bool writable = opened.ok();
  if (!opened.ok()) {
    if (opened.status().kind() == Status::Kind::kNotFound) return opened.status();
    opened = fs_.Open(file_name, OpenMode::kRead);
    if (!opened.ok()) return opened.status();
  }
  std::unique_ptr<File> file = std::move(opened).value();
  // Nothing is written to a file that is refused.
  auto corrupt = [&](const Status& why) {
    return Status::Corrupt(file_name + ": " + why.message() +
                           " (left as it is: restore it from a backup copy)");
  };
  auto size = file->Size();
  if (!size.ok()) return size.status();
  // The fixed header and, mostly, all of the descriptors in one read.
  constexpr size_t kFirstRead = 8 << 10;
  std::vector<uint8_t> header(static_cast<size_t>(std::min<uint64_t>(kFirstRead, size.value())));
  size_t got = 0;
  DISCOTEL_RETURN_IF_ERROR(file->ReadAt(0, header, &got));
  header.resize(got);
  auto header_length = HeaderLength(std::span(header.data(), std::min<size_t>(got, dbf::kHeaderSize)));
  if (!header_length.ok()) return corrupt(header_length.status());
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(header_length.value(), size.value()));
  if (wanted <= header.size()) {
    header.resize(wanted);
  } else {
    header.resize(wanted);
    DISCOTEL_RETURN_IF_ERROR(file->ReadAt(0, header, &got));
    header.resize(got);
  }
  // The header of the table closed last, unchanged, is not parsed and
  // checked again.
  TableHeader parsed;
  std::unordered_map<std::string, size_t> field_numbers;
  if (closed_.valid && header == closed_.bytes) {
    parsed = std::move(closed_.header);
    parsed.claimed_count = facilities::Get32(header.data() + dbf::kRecordCountOffset);
    field_numbers = std::move(closed_.field_numbers);
  } else {
    auto fresh = ParseTableHeader(header, size.value());
    if (!fresh.ok()) return corrupt(fresh.status());
    if (field_rule_) {
      Status fit = field_rule_(fresh->fields);
      if (!fit.ok()) return corrupt(fit);
    }
    parsed = std::move(fresh).value();
    field_numbers.reserve(parsed.fields.size());
    for (size_t i = 0; i < parsed.fields.size(); ++i) field_numbers[parsed.fields[i].name] = i;
  }
  closed_.valid = false;
  File& in = *file;
  auto counted = CountRecords(
      parsed, size.value(),
      [&in](uint64_t offset, std::span<uint8_t> out, size_t* n) { return in.ReadAt(offset, out, n); });
  if (!counted.ok()) return counted.status();
  const uint32_t count = counted.value();
  const uint32_t header_bytes = parsed.header_length;
  const uint32_t record_length = parsed.record_length;
  // Anything but the end-of-file byte after the records (a record cut off)
  // is removed by the next write, so that the file's size matches its
  // header again.
  const uint64_t records_end = header_bytes + uint64_t{count} * record_length;
  bool tail_stale = size.value() != records_end + 1;
  if (!tail_stale) {
    uint8_t last = 0;
    DISCOTEL_RETURN_IF_ERROR(file->ReadAt(records_end, std::span(&last, 1), &got));
    tail_stale = got != 1 || last != dbf::kEndOfFile;
  }
  const bool whole = count >= parsed.claimed_count && (!tail_stale || size.value() == records_end);

  file_ = std::move(file);
  writable_ = writable;
  file_name_ = file_name;
  fields_ = std::move(parsed.fields);
  field_numbers_ = std::move(field_numbers);
  header_ = std::move(header);
  header_length_ = header_bytes;
  record_length_ = record_length;
  count_ = count;
  claimed_count_ = parsed.claimed_count;
  header_stale_ = count_ != claimed_count_;
  tail_stale_ = tail_stale;
  whole_ = whole;
  blank_.assign(record_length_, dbf::kBlank);
  if (file_name != marks_file_) {
    marks_ = Marks::kUnknown;
    marks_file_ = file_name;
  }
  ForgetRecordsRead();
  recno_ = 1;
  bof_ = false;
  return Status::Ok();
}

void DbfTable::MapRecords() const {
  // Only whole records the file holds are mapped: reading past its end
  // through a mapping is not allowed.
  map_ = nullptr;
  mapped_ = 0;
  if (count_ == 0) return;
  map_ = file_->MapRead(header_length_ + uint64_t{count_} * record_length_);
  if (map_ == nullptr) {
    mappable_ = false;
    return;
  }
  mapped_ = count_;
}

Status DbfTable::LoadRecord(uint32_t recno) const {
  if (recno <= mapped_) {
    current_ = map_ + header_length_ + size_t{recno - 1} * record_length_;
    return Status::Ok();
  }
  if (recno >= cache_first_ && recno < cache_first_ + cache_count_) {
    current_ = cache_.data() + size_t{recno - cache_first_} * record_length_;
    return Status::Ok();
  }
  // The file is mapped once more than a few records are read (and again
  // when the table has grown since): a list that shows a few rows reads
  // just those.
  if (mappable_ && recno <= count_ && (map_ != nullptr || ++loads_unmapped_ > kLoadsBeforeMapping)) {
    MapRecords();
    if (recno <= mapped_) {
      current_ = map_ + header_length_ + size_t{recno - 1} * record_length_;
      return Status::Ok();
    }
  }
  // Reading on from the records held reads ahead; elsewhere one record.
  bool sequential = cache_count_ != 0 && recno == cache_first_ + cache_count_;
  uint32_t want = sequential ? std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / record_length_)) : 1;
  want = std::min(want, count_ - recno + 1);
  cache_.resize(static_cast<size_t>(want) * record_length_);
  size_t got = 0;
  cache_count_ = 0;
  Status s = file_->ReadAt(header_length_ + uint64_t{recno - 1} * record_length_, cache_, &got);
  if (!s.ok()) return s;
  if (got < record_length_) {
    return Status::Corrupt(file_name_ + ": record " + std::to_string(recno) + " is cut off");
  }
  cache_first_ = recno;
  cache_count_ = static_cast<uint32_t>(got / record_length_);
  current_ = cache_.data();
  return Status::Ok();
}

Status DbfTable::ReadRecords(
    uint32_t first, uint32_t last,
    const std::function<void(uint32_t recno, std::span<const uint8_t> record)>& each) const {
  if (!is_open()) return Status::InvalidInput("no table is open");
  last = std::min(last, count_);
  for (uint32_t recno = std::max<uint32_t>(first, 1); recno <= last; ++recno) {
    DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno));
    // Records lie a page or so apart, where the processor does not read
    // ahead by itself: the start of one a few records on is asked for now.
    constexpr uint32_t kAhead = 8;
    if (recno + kAhead <= mapped_) {
      const uint8_t* ahead = map_ + header_length_ + size_t{recno + kAhead - 1} * record_length_;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
    }
    each(recno, std::span<const uint8_t>(current_, record_length_));
  }
  if (!Eof()) (void)LoadRecord(recno_);
  return Status::Ok();
}

const uint8_t* DbfTable::CurrentRecord() const {
  if (Eof()) return blank_.data();
  return current_;
}

Status DbfTable::PrepareWrite() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (!writable_) return Status::IoError(file_name_ + ": the file is read-only");
  if (header_stale_) {
    DISCOTEL_RETURN_IF_ERROR(WriteHeaderCount());
  }
  if (tail_stale_) {
    // The count is right first; a writer killed between the two steps
    // leaves the counted records without the end byte, still a whole table.
    const uint64_t records_end = header_length_ + uint64_t{count_} * record_length_;
    DISCOTEL_RETURN_IF_ERROR(file_->Truncate(records_end));
    uint8_t eof = dbf::kEndOfFile;
    DISCOTEL_RETURN_IF_ERROR(file_->WriteAt(records_end, std::span(&eof, 1)));
    tail_stale_ = false;
  }
  return Status::Ok();
}

Status DbfTable::Repair() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (!header_stale_ && !tail_stale_) return Status::Ok();
  return PrepareWrite();
}

Status DbfTable::WriteHeaderCount() {
  uint8_t bytes[7];
  uint8_t* header = header_.data();
  PutUpdateDate(header, Today());
  PutRecordCount(header, count_);
  std::memcpy(bytes, header + dbf::kUpdateYearOffset, sizeof bytes);
  DISCOTEL_RETURN_IF_ERROR(file_->WriteAt(dbf::kUpdateYearOffset, bytes));
  header_stale_ = false;
  return Status::Ok();
}

Status DbfTable::MarkDeleted() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (Eof()) return Status::InvalidInput(file_name_ + ": no record to mark at the end of the table");
  DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno_));
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  uint8_t flag = dbf::kDeleted;
  DISCOTEL_RETURN_IF_ERROR(
      file_->WriteAt(header_length_ + uint64_t{recno_ - 1} * record_length_, std::span(&flag, 1)));
  if (recno_ >= cache_first_ && recno_ < cache_first_ + cache_count_) {
    cache_[size_t{recno_ - cache_first_} * record_length_] = flag;
  }
  marks_ = Marks::kSome;
  return Status::Ok();
}

bool DbfTable::HoldsMarked() {
  if (!is_open()) return false;
  if (marks_ != Marks::kUnknown) return marks_ == Marks::kSome;
  Marks found = Marks::kNone;
  for (uint32_t recno = 1; recno <= count_ && found == Marks::kNone; ++recno) {
    // A record that cannot be read is not known to be unmarked.
    if (!LoadRecord(recno).ok())
      found = Marks::kUnknown;
    else if (current_[0] == dbf::kDeleted)
      found = Marks::kSome;
  }
  if (found != Marks::kUnknown) marks_ = found;
  // Only puts the current record back in reach: every reader loads it
  // again itself, and meets a failure there.
  if (!Eof()) (void)LoadRecord(recno_);
  return found != Marks::kNone;
}

Status DbfTable::AppendBlank() {
  return AppendRecord(std::span<const std::pair<const Field*, facilities::Value>>());
}

Status DbfTable::AppendRecord(std::span<const std::pair<std::string, facilities::Value>> values) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  std::vector<std::pair<const Field*, facilities::Value>> fields;
  fields.reserve(values.size());
  for (const auto& [name, value] : values) {
    const Field* f = FindField(name);
    if (f == nullptr)
      return Status::InvalidInput(file_name_ + " has no field " + facilities::UpperCase(name));
    fields.emplace_back(f, value);
  }
  return AppendRecord(fields);
}

Status DbfTable::AppendRecord(std::span<const std::pair<const Field*, facilities::Value>> values) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  std::vector<uint8_t> bytes(record_length_ + 1);
  std::copy(blank_.begin(), blank_.end(), bytes.begin());
  for (const auto& [f, value] : values) {
    const std::less<const Field*> before;
    if (before(f, fields_.data()) || !before(f, fields_.data() + fields_.size())) {
      return Status::InvalidInput("a field that is not one of " + file_name_ + "'s");
    }
    DISCOTEL_RETURN_IF_ERROR(PutField(*f, value, bytes.data()));
  }
  bytes.back() = dbf::kEndOfFile;
  const std::span<const uint8_t> piece(bytes);
  return AppendBytes(std::span(&piece, 1), 1, bytes.data());
}

Status DbfTable::AppendRecords(std::span<const std::span<const uint8_t>> pieces) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  uint64_t records = 0;
  std::vector<std::span<const uint8_t>> writes;
  writes.reserve(pieces.size() + 1);
  for (std::span<const uint8_t> piece : pieces) {
    if (piece.size() % record_length_ != 0) {
      return Status::InvalidInput(file_name_ + ": " + std::to_string(piece.size()) +
                                  " bytes are no whole number of its records");
    }
    for (size_t at = 0; at < piece.size(); at += record_length_) {
      if (piece[at] != dbf::kBlank && piece[at] != dbf::kDeleted) {
        return Status::InvalidInput(file_name_ + ": a record must begin with its deletion mark");
      }
    }
    records += piece.size() / record_length_;
    if (!piece.empty()) writes.push_back(piece);
    for (size_t at = 0; at < piece.size() && marks_ == Marks::kNone; at += record_length_) {
      if (piece[at] == dbf::kDeleted) marks_ = Marks::kUnknown;
    }
  }
  if (records > std::numeric_limits<uint32_t>::max() - count_) {
    return Status::InvalidInput(file_name_ + " cannot hold " + std::to_string(records) + " more records");
  }
  if (records == 0) return Status::Ok();
  const uint8_t* last_record = writes.back().data() + writes.back().size() - record_length_;
  static constexpr uint8_t kEnd = dbf::kEndOfFile;
  writes.emplace_back(&kEnd, 1);
  return AppendBytes(writes, static_cast<uint32_t>(records), last_record);
}

Status DbfTable::AppendBytes(std::span<const std::span<const uint8_t>> writes, uint32_t records,
                             const uint8_t* last_record) {
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  const uint64_t at = header_length_ + uint64_t{count_} * record_length_;
  auto size = file_->Size();
  if (!size.ok()) return size.status();
  uint64_t total = 0;
  for (std::span<const uint8_t> piece : writes) total += piece.size();
  // What the writes may cover, to put back if one fails (a full disk).
  std::vector<uint8_t> old;
  if (size.value() > at) {
    old.resize(std::min<uint64_t>(size.value() - at, total));
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(file_->ReadAt(at, old, &got));
  }
  std::vector<uint8_t> old_header(header_.begin(), header_.begin() + dbf::kHeaderSize);
  // Puts every step back, even after one of them failed, and returns
  // `failure` (what stopped the append), telling also of a step that could
  // not be put back: the file may then hold part of what was appended.
  auto undo = [&](const Status& failure) -> Status {
    Status undone = file_->Truncate(size.value());
    Status step = old.empty() ? Status::Ok() : file_->WriteAt(at, old);
    if (undone.ok()) undone = step;
    step = file_->WriteAt(0, old_header);
    if (undone.ok()) undone = step;
    std::copy(old_header.begin(), old_header.end(), header_.begin());
    if (undone.ok()) return failure;
    std::string message =
        failure.message() + ", and " + file_name_ + " could not be put back as it was: " + undone.message();
    return failure.kind() == Status::Kind::kDiskFull ? Status::DiskFull(message) : Status::IoError(message);
  };
  file_->ExpectSize(at + total);
  uint64_t offset = at;
  for (std::span<const uint8_t> piece : writes) {
    Status s = file_->WriteAt(offset, piece);
    if (!s.ok()) return undo(s);
    offset += piece.size();
  }
  count_ += records;
  Status s = WriteHeaderCount();
  if (!s.ok()) {
    count_ -= records;
    return undo(s);
  }
  // The last record becomes current.
  recno_ = count_;
  bof_ = false;
  cache_.assign(last_record, last_record + record_length_);
  cache_first_ = count_;
  cache_count_ = 1;
  current_ = cache_.data();
  if (index_ != nullptr) {
    index_->pos = index_->size();
    index_->pos_known = true;
  }
  return Status::Ok();
}

}  // namespace store
