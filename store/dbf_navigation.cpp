// DbfTable: moving through the table (file order or the attached index's),
// reading and replacing fields, and listing records.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "store/dbf_table.h"
#include "store/dbf_table_parts.h"
#include "store/format/dbf_format.h"
#include "store/format/number_text.h"

namespace store {

using facilities::Result;
using facilities::Status;
using facilities::Value;

namespace {

std::string RecordText(const uint8_t* record, const Field& f) {
  return std::string(reinterpret_cast<const char*>(record + f.offset), static_cast<size_t>(f.width));
}

}  // namespace

// Right-aligns the digits in the width: 3.5 with width 6 and 2 decimals becomes two blanks and
// 3.50. A negative width counts as 0. Digits that do not fit are refused, never cut, and are
// quoted in the message.
Result<std::string> FormatNumber(double value, int width, int decimals) {
  char digits[kMaxNumberDigits];
  const size_t n = NumberDigits(value, decimals, digits);
  if (n == 0) return Status::InvalidInput("not a number that fits");
  std::string text(n < static_cast<size_t>(std::max(width, 0)) ? static_cast<size_t>(width) - n : 0, ' ');
  text.append(digits, n);
  if (n > static_cast<size_t>(std::max(width, 0))) {
    return Status::InvalidInput(text + " does not fit a numeric field of width " + std::to_string(width));
  }
  return text;
}

// The same layout as FormatNumber, written straight into a record without building a string. `out`
// must have room for `width` bytes, and nothing is written when the result is false.
bool PutNumber(double value, int width, int decimals, uint8_t* out) {
  char digits[kMaxNumberDigits];
  const size_t n = NumberDigits(value, decimals, digits);
  if (n == 0 || n > static_cast<size_t>(std::max(width, 0))) return false;
  std::memset(out, ' ', static_cast<size_t>(width) - n);
  std::memcpy(out + (static_cast<size_t>(width) - n), digits, n);
  return true;
}

// Finds a field whatever the case of the name. Only a to z are raised, so the result does not
// depend on the locale. The pointer leads into fields_, which FieldNumber uses to work out the
// field's number.
const Field* DbfTable::FindField(std::string_view name) const {
  if (name.size() > dbf::kMaxFieldNameLength) return nullptr;
  std::string upper(name);  // short enough to need no allocation
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  auto it = field_numbers_.find(upper);
  return it == field_numbers_.end() ? nullptr : &fields_[it->second];
}

// A record that cannot be read counts as not deleted; the failure is not reported here.
bool DbfTable::IsDeleted() const {
  if (!is_open() || Eof() || !LoadRecord(recno_).ok()) return false;
  return CurrentRecord()[0] == dbf::kDeleted;
}

// Text comes back at the full width of the field, trailing blanks included. At the end of the
// table no record is loaded, and the value is taken from what CurrentRecord gives there.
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

int DbfTable::FieldNumber(std::string_view name) const {
  const Field* f = FindField(name);
  return f == nullptr ? -1 : static_cast<int>(f - fields_.data());
}

// Takes the number from FieldNumber, which saves looking up the name for every record. The result
// is a view of the record's bytes, numeric fields included, so it should be used before the table
// moves on.
Result<std::string_view> DbfTable::FieldText(size_t number) const {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (number >= fields_.size())
    return Status::InvalidInput(file_name_ + " has no field " + std::to_string(number + 1));
  if (!Eof()) DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno_));
  const Field& f = fields_[number];
  return std::string_view(reinterpret_cast<const char*>(CurrentRecord() + f.offset),
                          static_cast<size_t>(f.width));
}

namespace {

// The field's bytes written at `out`.
Status PutFieldAt(const Field& f, const Value& value, uint8_t* out) {
  const size_t width = static_cast<size_t>(f.width);
  if (f.type == 'C') {
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr) return Status::InvalidInput("field " + f.name + " holds text, not a number");
    // Longer text is cut and shorter text filled with blanks: ABBA becomes ABB in a field of width
    // 3, and gets two blanks in one of width 6.
    const size_t n = std::min(text->size(), width);
    std::memcpy(out, text->data(), n);
    std::memset(out + n, ' ', width - n);
    return Status::Ok();
  }
  const double* number = std::get_if<double>(&value);
  if (number == nullptr) return Status::InvalidInput("field " + f.name + " holds a number, not text");
  // FormatNumber fails on the same numbers as PutNumber and is called here for its message.
  if (!PutNumber(*number, f.width, f.decimals, out)) {
    auto text = FormatNumber(*number, f.width, f.decimals);
    return Status::InvalidInput("field " + f.name + ": " + text.status().message());
  }
  return Status::Ok();
}

}  // namespace

Status PutField(const Field& f, const Value& value, uint8_t* record) {
  return PutFieldAt(f, value, record + f.offset);
}

// Gives exactly as many bytes as the field is wide, so Replace can write them over the old value
// without touching its neighbours.
Result<std::string> FieldBytes(const Field& f, const Value& value) {
  std::string bytes(static_cast<size_t>(f.width), ' ');
  DISCOTEL_RETURN_IF_ERROR(PutFieldAt(f, value, reinterpret_cast<uint8_t*>(bytes.data())));
  return bytes;
}

Status DbfTable::Replace(std::string_view name, const Value& value) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  const Field* f = FindField(name);
  if (f == nullptr) return Status::InvalidInput(file_name_ + " has no field " + facilities::UpperCase(name));
  if (Eof()) return Status::InvalidInput(file_name_ + ": no record to change at the end of the table");
  // The value is turned into bytes before the file is prepared or written, so one that does not
  // fit changes nothing.
  auto field_bytes = FieldBytes(*f, value);
  if (!field_bytes.ok()) return field_bytes.status();
  const std::string& bytes = *field_bytes;
  DISCOTEL_RETURN_IF_ERROR(LoadRecord(recno_));
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  // Records count from 1. With a header of 100 bytes and records of 50, the field at offset 1 of
  // record 3 starts at 100 + 2 * 50 + 1 = 201. The sum is made in 64 bits so that it cannot wrap
  // in a large table.
  uint64_t at = header_length_ + uint64_t{recno_ - 1} * record_length_ + static_cast<uint64_t>(f->offset);
  DISCOTEL_RETURN_IF_ERROR(
      file_->WriteAt(at, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  // The cached copy is changed after the write has succeeded, so later reads see the new value and
  // a failed write leaves the cache as it was.
  if (recno_ >= cache_first_ && recno_ < cache_first_ + cache_count_) {
    std::memcpy(
        cache_.data() + size_t{recno_ - cache_first_} * record_length_ + static_cast<size_t>(f->offset),
        bytes.data(), bytes.size());
  }
  return Status::Ok();
}

// The one place where a position in the index becomes the current record; an index must be
// attached. A position at or past the end becomes the end, record count_ + 1. If the entry cannot
// be read, the current record stays.
Status DbfTable::GoPosition(size_t pos) {
  if (pos >= index_->size()) {
    index_->pos = index_->size();
    recno_ = count_ + 1;
  } else {
    uint32_t recno = 0;
    DISCOTEL_RETURN_IF_ERROR(AttachedRecord(pos, recno));
    // Reading it may have rebuilt an order that no longer checked out.
    pos = std::min(pos, index_->size());
    index_->pos = pos;
    recno_ = pos < index_->size() ? recno : count_ + 1;
  }
  index_->pos_known = true;
  return Status::Ok();
}

Status DbfTable::GoTop() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  bof_ = false;
  if (index_ != nullptr) return GoPosition(0);
  // In an empty table record 1 is also count_ + 1, so the top is the end at once.
  recno_ = 1;
  return Status::Ok();
}

Status DbfTable::GoBottom() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  bof_ = false;
  // An empty order has no last position; 0 is then its end as well.
  if (index_ != nullptr) return GoPosition(index_->size() == 0 ? 0 : index_->size() - 1);
  recno_ = count_ == 0 ? 1 : count_;
  return Status::Ok();
}

Status DbfTable::Skip(long n) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  bof_ = false;
  if (index_ != nullptr) {
    // After a Goto the place in the order may be unknown, and it can be looked up only with the
    // whole order in memory.
    if (!index_->loaded && !index_->pos_known) DISCOTEL_RETURN_IF_ERROR(LoadAttachedOrder());
    long pos = Eof()            ? static_cast<long>(index_->size())
               : index_->loaded ? static_cast<long>(index_->PlaceOf(recno_))
                                : static_cast<long>(index_->pos);
    long target = pos + n;
    // Moving back past the first record stops there and sets bof_: from position 2, a skip of -5
    // gives -3, which becomes 0.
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
  // Moving forward stops at the end: with 10 records, a skip of 5 from record 8 gives 13, which
  // becomes 11.
  recno_ = static_cast<uint32_t>(std::min<long>(target, long{count_} + 1));
  return Status::Ok();
}

Status DbfTable::Goto(uint32_t n) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  // count_ + 1 is allowed and means the end of the table; 0 is refused.
  if (n < 1 || n > count_ + 1) {
    return Status::InvalidInput(file_name_ + " has no record " + std::to_string(n));
  }
  bof_ = false;
  recno_ = n;
  if (index_ != nullptr) {
    // Where the order is not in memory, the record's place is looked up
    // only when a move needs it.
    index_->pos_known = Eof() || index_->loaded;
    if (index_->pos_known) index_->pos = Eof() ? index_->size() : index_->PlaceOf(n);
  }
  return Status::Ok();
}

// Formats the current record, which the caller must have loaded: its number right-aligned in 7
// places, an asterisk if deleted, then each field followed by a blank.
std::string DbfTable::ListLine() const {
  const uint8_t* record = CurrentRecord();
  char number[16];
  std::snprintf(number, sizeof number, "%7u", recno_);
  std::string line = number;
  line += ' ';
  line += record[0] == dbf::kDeleted ? '*' : ' ';
  for (const Field& f : fields_) {
    if (f.type == 'N') {
      // Numbers are written anew with the field's decimals; one that does not fit its width is
      // shown as it is stored.
      auto text = FormatNumber(ParseNumber(RecordText(record, f)), f.width, f.decimals);
      line += text.ok() ? text.value() : RecordText(record, f);
    } else {
      line += RecordText(record, f);
    }
    line += ' ';
  }
  return line;
}

// With `all` false, lists the current record and does not move. Otherwise it goes through the
// table in the attached index's order, or in file order without one, and leaves it at the end.
// Deleted records are listed too, with their mark.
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

}  // namespace store
