#include "store/dbf_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "store/catalogue_structure.h"
#include "store/dbf_format.h"
#include "store/index_file.h"

namespace store {

using facilities::File;
using facilities::OpenMode;
using facilities::Result;
using facilities::Status;
using facilities::Value;

namespace {

// Sequential reads and writes go in pieces of about this size.
constexpr size_t kChunkBytes = 1 << 20;

uint32_t Get16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t Get32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutDate(uint8_t* header, Date date) {
  header[dbf::kUpdateYearOffset] = static_cast<uint8_t>(std::clamp(date.year - 1900, 0, 255));
  header[dbf::kUpdateMonthOffset] = static_cast<uint8_t>(date.month);
  header[dbf::kUpdateDayOffset] = static_cast<uint8_t>(date.day);
}

std::string RecordText(const uint8_t* record, const Field& f) {
  return std::string(reinterpret_cast<const char*>(record + f.offset), static_cast<size_t>(f.width));
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

struct DbfTable::Index {
  std::string file_name;
  KeyExpression key;
  std::vector<uint32_t> order;
  std::vector<uint32_t> place;  // record number -> position in order + 1; 0 when not listed
  size_t pos = 0;               // order.size() at the end position

  void SetOrder(std::vector<uint32_t> new_order, uint32_t count) {
    order = std::move(new_order);
    place.assign(static_cast<size_t>(count) + 2, 0);
    for (size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<uint32_t>(i + 1);
  }
  size_t PlaceOf(uint32_t recno) const {
    return recno < place.size() && place[recno] != 0 ? place[recno] - 1 : order.size();
  }
};

Result<std::string> FormatNumber(double value, int width, int decimals) {
  // Rounded half away from zero to the field's decimals, in whole units of
  // the last decimal, so that the digits written are exact.
  double scaled = std::round(value * std::pow(10.0, decimals));
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 1e18) return Status::InvalidInput("not a number that fits");
  long long units = static_cast<long long>(scaled);
  unsigned long long magnitude = static_cast<unsigned long long>(units < 0 ? -units : units);
  std::string digits = std::to_string(magnitude);
  if (decimals > 0) {
    if (digits.size() <= static_cast<size_t>(decimals)) digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
  }
  if (units < 0) digits.insert(0, 1, '-');
  int n = static_cast<int>(digits.size());
  std::string text = n < width ? std::string(static_cast<size_t>(width - n), ' ') + digits : digits;
  if (n > width) {
    return Status::InvalidInput(text + " does not fit a numeric field of width " + std::to_string(width));
  }
  return text;
}

Result<std::vector<uint8_t>> EmptyTableBytes(std::span<const FieldSpec> fields, Date date) {
  if (fields.empty()) return Status::InvalidInput("a table needs at least one field");
  size_t header_length = dbf::kHeaderSize + fields.size() * dbf::kDescriptorSize + 1;
  if (header_length > 0xFFFF) return Status::InvalidInput("too many fields");
  std::vector<uint8_t> out(header_length + 1, 0);
  size_t record_length = 1;
  std::set<std::string> names;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    std::string name = facilities::UpperCase(f.name);
    if (name.empty() || name.size() > dbf::kMaxFieldNameLength) {
      return Status::InvalidInput("field name \"" + f.name + "\" is not 1 to 10 characters long");
    }
    if (!names.insert(name).second) return Status::InvalidInput("field " + name + " is named twice");
    if (f.type == 'C') {
      if (f.width < 1 || f.width > dbf::kMaxCharacterWidth || f.decimals != 0) {
        return Status::InvalidInput("field " + name + ": character width must be 1 to 254, no decimals");
      }
    } else if (f.type == 'N') {
      if (f.width < 1 || f.width > dbf::kMaxNumericWidth || f.decimals < 0 ||
          (f.decimals > 0 && f.decimals > f.width - 2)) {
        return Status::InvalidInput("field " + name + ": numeric width or decimals out of range");
      }
    } else {
      return Status::InvalidInput("field " + name + ": type " + std::string(1, f.type) + " is not C or N");
    }
    uint8_t* d = out.data() + dbf::kHeaderSize + i * dbf::kDescriptorSize;
    std::memcpy(d + dbf::kFieldNameOffset, name.data(), name.size());
    d[dbf::kFieldTypeOffset] = static_cast<uint8_t>(f.type);
    d[dbf::kFieldWidthOffset] = static_cast<uint8_t>(f.width);
    d[dbf::kFieldDecimalsOffset] = static_cast<uint8_t>(f.decimals);
    record_length += static_cast<size_t>(f.width);
  }
  if (record_length > 0xFFFF) return Status::InvalidInput("records too long");
  out[dbf::kVersionOffset] = dbf::kVersion;
  PutDate(out.data(), date);
  Put32(out.data() + dbf::kRecordCountOffset, 0);
  Put16(out.data() + dbf::kHeaderLengthOffset, static_cast<uint32_t>(header_length));
  Put16(out.data() + dbf::kRecordLengthOffset, static_cast<uint32_t>(record_length));
  out[header_length - 1] = dbf::kHeaderTerminator;
  out[header_length] = dbf::kEndOfFile;
  return out;
}

DbfTable::DbfTable(facilities::FileSystem& fs) : fs_(fs) {}
DbfTable::~DbfTable() { CloseAll(); }

Date DbfTable::Today() const {
  if (has_today_) return today_;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void DbfTable::CloseAll() {
  file_.reset();
  index_.reset();
  fields_.clear();
  field_numbers_.clear();
  header_.clear();
  file_name_.clear();
  count_ = 0;
  recno_ = 1;
  bof_ = false;
  cache_.clear();
  cache_count_ = 0;
  blank_.clear();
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
  auto corrupt = [&](const std::string& why) { return Status::Corrupt(file_name + ": " + why); };
  auto size = file->Size();
  if (!size.ok()) return size.status();
  uint8_t head[dbf::kHeaderSize];
  size_t got = 0;
  DISCOTEL_RETURN_IF_ERROR(file->ReadAt(0, head, &got));
  if (got < dbf::kHeaderSize) return corrupt("too short for a table header");
  if (head[dbf::kVersionOffset] != dbf::kVersion) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", head[dbf::kVersionOffset]);
    return corrupt(std::string("not a table of this program (first byte ") + hex + ")");
  }
  uint32_t header_length = Get16(head + dbf::kHeaderLengthOffset);
  uint32_t record_length = Get16(head + dbf::kRecordLengthOffset);
  if (header_length < dbf::kHeaderSize + dbf::kDescriptorSize + 1) return corrupt("header length too small");
  if (header_length > size.value()) return corrupt("file ends inside its header");
  std::vector<uint8_t> header(header_length);
  DISCOTEL_RETURN_IF_ERROR(file->ReadAt(0, header, &got));
  if (got < header_length) return corrupt("file ends inside its header");

  std::vector<Field> fields;
  size_t at = dbf::kHeaderSize;
  int offset = 1;
  while (true) {
    if (at >= header_length) return corrupt("field descriptors run past the header length");
    if (header[at] == dbf::kHeaderTerminator) break;
    if (at + dbf::kDescriptorSize > header_length) return corrupt("field descriptors run past the header length");
    const uint8_t* d = header.data() + at;
    const char* raw = reinterpret_cast<const char*>(d + dbf::kFieldNameOffset);
    size_t length = strnlen(raw, dbf::kFieldNameSize);
    if (length > dbf::kMaxFieldNameLength) return corrupt("a field name is longer than 10 characters");
    Field f;
    f.name = facilities::UpperCase(TrimRight(std::string(raw, length)));
    if (f.name.empty()) return corrupt("a field has no name");
    f.type = static_cast<char>(d[dbf::kFieldTypeOffset]);
    f.width = d[dbf::kFieldWidthOffset];
    f.decimals = d[dbf::kFieldDecimalsOffset];
    if (f.type != 'C' && f.type != 'N') {
      return corrupt("field " + f.name + " has type " + std::string(1, f.type) + ", which is not C or N");
    }
    if (f.type == 'C') f.decimals = 0;
    if (f.width == 0 || (f.type == 'N' && (f.width > dbf::kMaxNumericWidth || f.decimals >= f.width))) {
      return corrupt("field " + f.name + " has a width or decimals out of range");
    }
    for (const Field& other : fields) {
      if (other.name == f.name) return corrupt("field " + f.name + " is named twice");
    }
    f.offset = offset;
    offset += f.width;
    fields.push_back(std::move(f));
    at += dbf::kDescriptorSize;
  }
  if (fields.empty()) return corrupt("the table has no fields");
  if (record_length != static_cast<uint32_t>(offset)) {
    return corrupt("record length " + std::to_string(record_length) + " does not match its fields (" +
                   std::to_string(offset) + ")");
  }
  uint32_t claimed = Get32(header.data() + dbf::kRecordCountOffset);
  uint64_t present = (size.value() - header_length) / record_length;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(claimed, present));
  // Anything but the end-of-file byte after the counted records (a record
  // cut off, an append that never reached the header) is removed by the
  // next write, so that the file's size matches its header again.
  const uint64_t records_end = header_length + uint64_t{count} * record_length;
  bool tail_stale = size.value() != records_end + 1;
  if (!tail_stale) {
    uint8_t last = 0;
    DISCOTEL_RETURN_IF_ERROR(file->ReadAt(records_end, std::span(&last, 1), &got));
    tail_stale = got != 1 || last != dbf::kEndOfFile;
  }

  file_ = std::move(file);
  writable_ = writable;
  file_name_ = file_name;
  fields_ = std::move(fields);
  field_numbers_.clear();
  for (size_t i = 0; i < fields_.size(); ++i) field_numbers_[fields_[i].name] = i;
  header_ = std::move(header);
  header_length_ = header_length;
  record_length_ = record_length;
  count_ = count;
  header_stale_ = count_ != claimed;
  tail_stale_ = tail_stale;
  blank_.assign(record_length_, dbf::kBlank);
  cache_.clear();
  cache_count_ = 0;
  recno_ = 1;
  bof_ = false;
  return Status::Ok();
}

const Field* DbfTable::FindField(std::string_view name) const {
  if (name.size() > dbf::kMaxFieldNameLength) return nullptr;
  std::string upper(name);  // short enough to need no allocation
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  auto it = field_numbers_.find(upper);
  return it == field_numbers_.end() ? nullptr : &fields_[it->second];
}

Status DbfTable::LoadRecord(uint32_t recno) const {
  if (recno >= cache_first_ && recno < cache_first_ + cache_count_) return Status::Ok();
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
  return Status::Ok();
}

const uint8_t* DbfTable::CurrentRecord() const {
  if (Eof()) return blank_.data();
  return cache_.data() + size_t{recno_ - cache_first_} * record_length_;
}

bool DbfTable::IsDeleted() const {
  if (!is_open() || Eof() || !LoadRecord(recno_).ok()) return false;
  return CurrentRecord()[0] == dbf::kDeleted;
}

Result<Value> DbfTable::Get(std::string_view name) const {
  if (!is_open()) return Status::InvalidInput("no table is open");
  const Field* f = FindField(name);
  if (f == nullptr) return Status::InvalidInput(file_name_ + " has no field " + facilities::UpperCase(name));
  if (!Eof()) DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno_));
  const uint8_t* record = CurrentRecord();
  std::string_view raw(reinterpret_cast<const char*>(record + f->offset), static_cast<size_t>(f->width));
  if (f->type == 'N') return Value(ParseNumber(raw));
  return Value(std::string(raw));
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
  PutDate(header, Today());
  Put32(header + dbf::kRecordCountOffset, count_);
  std::memcpy(bytes, header + dbf::kUpdateYearOffset, sizeof bytes);
  DISCOTEL_RETURN_IF_ERROR(file_->WriteAt(dbf::kUpdateYearOffset, bytes));
  header_stale_ = false;
  return Status::Ok();
}

Status DbfTable::Replace(std::string_view name, const Value& value) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  const Field* f = FindField(name);
  if (f == nullptr) return Status::InvalidInput(file_name_ + " has no field " + facilities::UpperCase(name));
  if (Eof()) return Status::InvalidInput(file_name_ + ": no record to change at the end of the table");
  std::string bytes;
  if (f->type == 'C') {
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) return Status::InvalidInput("field " + f->name + " holds text, not a number");
    bytes = text->substr(0, static_cast<size_t>(f->width));
    bytes.resize(static_cast<size_t>(f->width), ' ');
  } else {
    const double* number = std::get_if<double>(&value);
    if (number == nullptr) return Status::InvalidInput("field " + f->name + " holds a number, not text");
    auto text = FormatNumber(*number, f->width, f->decimals);
    if (!text.ok()) return Status::InvalidInput("field " + f->name + ": " + text.status().message());
    bytes = text.value();
  }
  DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno_));
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  uint64_t at = header_length_ + uint64_t{recno_ - 1} * record_length_ + static_cast<uint64_t>(f->offset);
  DISCOTEL_RETURN_IF_ERROR(
      file_->WriteAt(at, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  std::memcpy(cache_.data() + size_t{recno_ - cache_first_} * record_length_ + static_cast<size_t>(f->offset),
              bytes.data(), bytes.size());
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
  cache_[size_t{recno_ - cache_first_} * record_length_] = flag;
  return Status::Ok();
}

Status DbfTable::AppendBlank() {
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  uint64_t at = header_length_ + uint64_t{count_} * record_length_;
  auto size = file_->Size();
  if (!size.ok()) return size.status();
  std::vector<uint8_t> bytes(blank_);
  bytes.push_back(dbf::kEndOfFile);
  // What the write may cover, to put back if it fails (a full disk).
  std::vector<uint8_t> old;
  if (size.value() > at) {
    old.resize(std::min<uint64_t>(size.value() - at, bytes.size()));
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(file_->ReadAt(at, old, &got));
  }
  std::vector<uint8_t> old_header(header_.begin(), header_.begin() + dbf::kHeaderSize);
  auto undo = [&] {
    file_->Truncate(size.value());
    if (!old.empty()) file_->WriteAt(at, old);
    file_->WriteAt(0, old_header);
    std::copy(old_header.begin(), old_header.end(), header_.begin());
  };
  Status s = file_->WriteAt(at, bytes);
  if (!s.ok()) {
    undo();
    return s;
  }
  ++count_;
  s = WriteHeaderCount();
  if (!s.ok()) {
    --count_;
    undo();
    return s;
  }
  recno_ = count_;
  bof_ = false;
  cache_.assign(blank_.begin(), blank_.end());
  cache_first_ = count_;
  cache_count_ = 1;
  if (index_ != nullptr) index_->pos = index_->order.size();
  return Status::Ok();
}

Status DbfTable::GoPosition(size_t pos) {
  if (pos >= index_->order.size()) {
    index_->pos = index_->order.size();
    recno_ = count_ + 1;
  } else {
    index_->pos = pos;
    recno_ = index_->order[pos];
  }
  return Status::Ok();
}

Status DbfTable::GoTop() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  bof_ = false;
  if (index_ != nullptr) return GoPosition(0);
  recno_ = 1;
  return Status::Ok();
}

Status DbfTable::GoBottom() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  bof_ = false;
  if (index_ != nullptr) return GoPosition(index_->order.empty() ? 0 : index_->order.size() - 1);
  recno_ = count_ == 0 ? 1 : count_;
  return Status::Ok();
}

Status DbfTable::Skip(long n) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  bof_ = false;
  if (index_ != nullptr) {
    long pos = Eof() ? static_cast<long>(index_->order.size()) : static_cast<long>(index_->PlaceOf(recno_));
    long target = pos + n;
    if (target < 0) {
      bof_ = true;
      target = 0;
    }
    return GoPosition(static_cast<size_t>(target));
  }
  long target = static_cast<long>(recno_) + n;
  if (target < 1) {
    bof_ = true;
    target = 1;
  }
  recno_ = static_cast<uint32_t>(std::min<long>(target, long{count_} + 1));
  return Status::Ok();
}

Status DbfTable::Goto(uint32_t n) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (n < 1 || n > count_ + 1) {
    return Status::InvalidInput(file_name_ + " has no record " + std::to_string(n));
  }
  bof_ = false;
  recno_ = n;
  if (index_ != nullptr) index_->pos = Eof() ? index_->order.size() : index_->PlaceOf(n);
  return Status::Ok();
}

Status DbfTable::BuildKeys(std::span<const KeyExpression> keys, std::vector<std::vector<uint8_t>>& out) {
  out.assign(keys.size(), {});
  for (size_t k = 0; k < keys.size(); ++k) out[k].resize(size_t{count_} * keys[k].width());
  uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / record_length_));
  std::vector<uint8_t> chunk(std::min<size_t>(per_chunk, std::max<uint32_t>(count_, 1)) * record_length_);
  for (uint32_t first = 1; first <= count_; first += per_chunk) {
    uint32_t n = std::min(per_chunk, count_ - first + 1);
    std::span<uint8_t> want(chunk.data(), size_t{n} * record_length_);
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(file_->ReadAt(header_length_ + uint64_t{first - 1} * record_length_, want, &got));
    if (got < want.size()) return Status::Corrupt(file_name_ + ": the file ends before its last record");
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* record = chunk.data() + size_t{i} * record_length_;
      for (size_t k = 0; k < keys.size(); ++k) {
        keys[k].Extract(record, out[k].data() + size_t{first - 1 + i} * keys[k].width());
      }
    }
  }
  return Status::Ok();
}

Status DbfTable::BuildIndexes(std::span<const IndexSpec> specs) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  std::vector<KeyExpression> keys;
  for (const IndexSpec& index_spec : specs) {
    auto key = KeyExpression::Parse(index_spec.expression, fields_);
    if (!key.ok()) return key.status();
    keys.push_back(std::move(key).value());
  }
  std::vector<std::vector<uint8_t>> key_bytes;
  DISCOTEL_RETURN_IF_ERROR(BuildKeys(keys, key_bytes));
  for (size_t k = 0; k < specs.size(); ++k) {
    std::vector<uint32_t> order = SortByKey(key_bytes[k].data(), keys[k].width(), count_);
    std::string name = fs_.Resolve(specs[k].name + ".NTX");
    DISCOTEL_RETURN_IF_ERROR(WriteIndexFile(fs_, name, keys[k], count_, order, key_bytes[k].data()));
    std::vector<uint8_t>().swap(key_bytes[k]);
    if (index_ != nullptr && index_->file_name == name) {
      index_->key = keys[k];
      index_->SetOrder(std::move(order), count_);
      index_->pos = Eof() ? index_->order.size() : index_->PlaceOf(recno_);
    }
  }
  return Status::Ok();
}

Status DbfTable::BuildIndex(std::string_view name, std::string_view expression) {
  IndexSpec index_spec{std::string(name), std::string(expression)};
  return BuildIndexes(std::span(&index_spec, 1));
}

Status DbfTable::RebuildAttached() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (index_ == nullptr) return Status::Ok();
  std::vector<std::vector<uint8_t>> key_bytes;
  DISCOTEL_RETURN_IF_ERROR(BuildKeys(std::span(&index_->key, 1), key_bytes));
  std::vector<uint32_t> order = SortByKey(key_bytes[0].data(), index_->key.width(), count_);
  DISCOTEL_RETURN_IF_ERROR(WriteIndexFile(fs_, index_->file_name, index_->key, count_, order, key_bytes[0].data()));
  index_->SetOrder(std::move(order), count_);
  index_->pos = Eof() ? index_->order.size() : index_->PlaceOf(recno_);
  return Status::Ok();
}

Status DbfTable::AttachIndex(std::string_view name) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  index_.reset();
  std::string file_name = fs_.Resolve(std::string(name) + ".NTX");
  std::string seen;
  auto contents = ReadIndexFile(fs_, file_name, count_, &seen);
  if (!contents.ok() && contents.status().kind() != Status::Kind::kCorrupt) return contents.status();
  auto index = std::make_unique<Index>();
  index->file_name = file_name;
  if (contents.ok()) {
    auto key = KeyExpression::Parse(contents->expression, fields_);
    if (key.ok() && key->type() == contents->key_type && key->width() == contents->key_width) {
      index->key = std::move(key).value();
      index->SetOrder(std::move(contents->order), count_);
      index_ = std::move(index);
      return GoTop();
    }
    seen = contents->expression;
  }
  // Not to be trusted: rebuild it from its own key if that still reads,
  // else from the key the catalogue gives the name.
  auto key = KeyExpression::Parse(seen, fields_);
  if (!key.ok()) {
    std::optional<std::string> known = KnownIndexKey(name);
    if (!known) {
      return Status::Corrupt(file_name + " is damaged or of another format, and its key is unknown");
    }
    key = KeyExpression::Parse(*known, fields_);
    if (!key.ok()) return key.status();
  }
  index->key = std::move(key).value();
  index_ = std::move(index);
  Status s = RebuildAttached();
  if (!s.ok()) {
    index_.reset();
    return s;
  }
  return GoTop();
}

void DbfTable::DetachIndex() { index_.reset(); }

Status DbfTable::Pack() {
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  auto out = facilities::AtomicFile::Create(fs_, file_name_);
  if (!out.ok()) return out.status();
  std::vector<uint8_t> header = header_;
  DISCOTEL_RETURN_IF_ERROR(out.value()->Append(header));
  uint32_t kept = 0;
  uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / record_length_));
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> keep;
  for (uint32_t first = 1; first <= count_; first += per_chunk) {
    uint32_t n = std::min(per_chunk, count_ - first + 1);
    chunk.resize(size_t{n} * record_length_);
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(file_->ReadAt(header_length_ + uint64_t{first - 1} * record_length_, chunk, &got));
    if (got < chunk.size()) return Status::Corrupt(file_name_ + ": the file ends before its last record");
    keep.clear();
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* record = chunk.data() + size_t{i} * record_length_;
      if (record[0] == dbf::kDeleted) continue;
      keep.insert(keep.end(), record, record + record_length_);
      ++kept;
    }
    DISCOTEL_RETURN_IF_ERROR(out.value()->Append(keep));
  }
  uint8_t eof = dbf::kEndOfFile;
  DISCOTEL_RETURN_IF_ERROR(out.value()->Append(std::span(&eof, 1)));
  PutDate(header.data(), Today());
  Put32(header.data() + dbf::kRecordCountOffset, kept);
  DISCOTEL_RETURN_IF_ERROR(out.value()->file().WriteAt(0, header));
  DISCOTEL_RETURN_IF_ERROR(out.value()->Commit());
  return Reopen();
}

Status DbfTable::Zap() {
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  std::vector<uint8_t> bytes = header_;
  PutDate(bytes.data(), Today());
  Put32(bytes.data() + dbf::kRecordCountOffset, 0);
  bytes.push_back(dbf::kEndOfFile);
  DISCOTEL_RETURN_IF_ERROR(fs_.WriteAllAtomically(file_name_, bytes));
  return Reopen();
}

Status DbfTable::Reopen() {
  // The file was replaced: read it again, keep the attached index and bring
  // it in line with the new record numbers.
  std::unique_ptr<Index> index = std::move(index_);
  std::string file_name = file_name_;
  CloseAll();
  DISCOTEL_RETURN_IF_ERROR(OpenFile(file_name));
  if (index != nullptr) {
    index_ = std::move(index);
    DISCOTEL_RETURN_IF_ERROR(RebuildAttached());
  }
  return GoTop();
}

Status DbfTable::SortedCopy(std::string_view target, std::string_view field) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (FindField(field) == nullptr) {
    return Status::InvalidInput(file_name_ + " has no field " + facilities::UpperCase(field));
  }
  std::string target_name = fs_.Resolve(std::string(target) + ".DBF");
  if (target_name == file_name_) return Status::InvalidInput(file_name_ + ": cannot sort a table onto itself");
  auto key = KeyExpression::Parse(field, fields_);
  if (!key.ok()) return key.status();
  std::vector<std::vector<uint8_t>> key_bytes;
  DISCOTEL_RETURN_IF_ERROR(BuildKeys(std::span(&key.value(), 1), key_bytes));
  std::vector<uint32_t> order = SortByKey(key_bytes[0].data(), key->width(), count_);
  std::vector<uint8_t>().swap(key_bytes[0]);

  auto out = facilities::AtomicFile::Create(fs_, target_name);
  if (!out.ok()) return out.status();
  std::vector<uint8_t> header = header_;
  PutDate(header.data(), Today());
  Put32(header.data() + dbf::kRecordCountOffset, count_);
  DISCOTEL_RETURN_IF_ERROR(out.value()->Append(header));
  std::vector<uint8_t> buffer;
  buffer.reserve(kChunkBytes + record_length_);
  std::vector<uint8_t> record(record_length_);
  for (uint32_t recno : order) {
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(file_->ReadAt(header_length_ + uint64_t{recno - 1} * record_length_, record, &got));
    if (got < record.size()) return Status::Corrupt(file_name_ + ": the file ends before its last record");
    buffer.insert(buffer.end(), record.begin(), record.end());
    if (buffer.size() >= kChunkBytes) {
      DISCOTEL_RETURN_IF_ERROR(out.value()->Append(buffer));
      buffer.clear();
    }
  }
  buffer.push_back(dbf::kEndOfFile);
  DISCOTEL_RETURN_IF_ERROR(out.value()->Append(buffer));
  return out.value()->Commit();
}

std::string DbfTable::ListLine() const {
  const uint8_t* record = CurrentRecord();
  char number[16];
  std::snprintf(number, sizeof number, "%7u", recno_);
  std::string line = number;
  line += ' ';
  line += record[0] == dbf::kDeleted ? '*' : ' ';
  for (const Field& f : fields_) {
    if (f.type == 'N') {
      auto text = FormatNumber(ParseNumber(RecordText(record, f)), f.width, f.decimals);
      line += text.ok() ? text.value() : RecordText(record, f);
    } else {
      line += RecordText(record, f);
    }
    line += ' ';
  }
  return line;
}

Result<std::vector<std::string>> DbfTable::ListFields(bool all) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  std::vector<std::string> lines;
  if (!all) {
    if (!Eof()) DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno_));
    lines.push_back(ListLine());
    return lines;
  }
  DISCOTEL_RETURN_IF_ERROR(GoTop());
  while (!Eof()) {
    DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno_));
    lines.push_back(ListLine());
    DISCOTEL_RETURN_IF_ERROR(Skip(1));
  }
  return lines;
}

Status DbfTable::Create(std::string_view name, std::span<const FieldSpec> fields) {
  auto bytes = EmptyTableBytes(fields, Today());
  if (!bytes.ok()) return bytes.status();
  std::string file_name = fs_.Resolve(std::string(name) + ".DBF");
  if (is_open() && file_name == file_name_) CloseAll();
  return fs_.WriteAllAtomically(file_name, bytes.value());
}

Status DbfTable::CreateFrom(std::string_view name, facilities::FileSystem& structure_fs,
                            std::string_view structure) {
  DbfTable source(structure_fs);
  DISCOTEL_RETURN_IF_ERROR(source.Open(structure));
  std::vector<FieldSpec> specs;
  for (const char* needed : {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"}) {
    if (source.FindField(needed) == nullptr) {
      return Status::Corrupt(source.file_name() + " is not a structure table: it has no field " + needed);
    }
  }
  DISCOTEL_RETURN_IF_ERROR(source.GoTop());
  for (; !source.Eof(); source.Skip(1)) {
    if (source.IsDeleted()) continue;
    auto name_value = source.Get("FIELD_NAME");
    auto type_value = source.Get("FIELD_TYPE");
    auto len_value = source.Get("FIELD_LEN");
    auto dec_value = source.Get("FIELD_DEC");
    for (auto* v : {&name_value, &type_value, &len_value, &dec_value}) {
      if (!v->ok()) return v->status();
    }
    FieldSpec field_spec;
    field_spec.name = TrimRight(std::get<std::string>(name_value.value()));
    std::string type = TrimRight(std::get<std::string>(type_value.value()));
    field_spec.type = type.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    field_spec.width = static_cast<int>(std::get<double>(len_value.value()));
    field_spec.decimals = static_cast<int>(std::get<double>(dec_value.value()));
    specs.push_back(std::move(field_spec));
  }
  Status s = Create(name, specs);
  if (!s.ok() && s.kind() == Status::Kind::kInvalidInput) {
    return Status::Corrupt(source.file_name() + ": " + s.message());
  }
  return s;
}

}  // namespace store
