/*
 * Wraps a DbfTable so that callers get plain values instead of a Status. Operations go through
 * Try, which hands a failure to the reporter and runs the operation again until it succeeds or the
 * default is chosen. After a default, Get, GetText and GetNumber give a blank, empty or zero
 * value. Text and Number first read the stored field text through a FieldRef and turn to the
 * reporting path only when that does not work.
 */
#include "store/table.h"

namespace store {

using facilities::ErrorChoice;
using facilities::Status;
using facilities::Value;

// op runs again after each failure that is not answered with kDefault, so it must be fit to run
// more than once. False means the default was chosen.
template <typename Op>
bool Table::Try(const Op& op, bool can_default) {
  while (true) {
    Status s = op();
    if (s.ok()) return true;
    if (facilities::RaiseErrorReport(reporter_, s, can_default) == ErrorChoice::kDefault) return false;
  }
}

bool Table::Run(const std::function<Status()>& op, bool can_default) { return Try(op, can_default); }

void Table::Open(std::string_view name) {
  Try([&] { return table_.Open(name); }, false);
}
void Table::AttachIndex(std::string_view name) {
  Try([&] { return table_.AttachIndex(name); }, true);
}
void Table::BuildIndex(std::string_view name, std::string_view expression) {
  Try([&] { return table_.BuildIndex(name, expression); }, false);
}
void Table::BuildIndexes(std::span<const IndexSpec> specs) {
  Try([&] { return table_.BuildIndexes(specs); }, false);
}
void Table::RebuildAttached() {
  Try([&] { return table_.RebuildAttached(); }, false);
}
void Table::AppendBlank() {
  Try([&] { return table_.AppendBlank(); }, false);
}
void Table::AppendRecord(std::span<const std::pair<std::string, facilities::Value>> values) {
  Try([&] { return table_.AppendRecord(values); }, false);
}

Value Table::Get(std::string_view name) {
  Value value;
  if (Try(
          [&] {
            auto got = table_.Get(name);
            if (!got.ok()) return got.status();
            value = std::move(got).value();
            return Status::Ok();
          },
          true)) {
    return value;
  }
  // After a default: 0 for a numeric field, and for others blanks at the field's full width. A
  // name the table lacks falls through to a default-constructed Value.
  for (const Field& f : table_.fields()) {
    if (f.name == facilities::UpperCase(name)) {
      return f.type == 'N' ? Value(0.0) : Value(std::string(static_cast<size_t>(f.width), ' '));
    }
  }
  return Value();
}

std::string Table::GetText(std::string_view name) {
  Value v = Get(name);
  if (std::string* text = std::get_if<std::string>(&v)) return std::move(*text);
  if (std::holds_alternative<double>(v)) {
    // This operation always fails, so the report comes back until the default is chosen.
    Try(
        [&] {
          return Status::InvalidInput("field " + facilities::UpperCase(name) + " holds a number, not text");
        },
        true);
  }
  return std::string();
}

double Table::GetNumber(std::string_view name) {
  Value v = Get(name);
  if (const double* number = std::get_if<double>(&v)) return *number;
  if (const std::string* text = std::get_if<std::string>(&v); text != nullptr && !text->empty()) {
    Try(
        [&] {
          return Status::InvalidInput("field " + facilities::UpperCase(name) + " holds text, not a number");
        },
        true);
  }
  return 0;
}

const Field* Table::Resolve(FieldRef& field) {
  // Field numbers hold for one generation() of the table. A name that was not found is remembered
  // too, as a negative number, and is looked up again only when the generation changes.
  if (field.generation != table_.generation()) {
    field.number = table_.FieldNumber(field.name);
    field.generation = table_.generation();
  }
  return field.number < 0 ? nullptr : &table_.fields()[static_cast<size_t>(field.number)];
}

std::string_view Table::Text(FieldRef& field) {
  const Field* f = Resolve(field);
  if (f != nullptr && f->type == 'C') {
    // No report is raised here: a failing read falls through to GetText, which reads again and
    // reports.
    if (auto got = table_.FieldText(static_cast<size_t>(field.number)); got.ok()) return got.value();
  }
  // A missing field, one of the other type or a failing read: as GetText.
  field.fallback = GetText(field.name);
  // The view points into the FieldRef, so it lasts only until the next fallback for the same
  // FieldRef overwrites it.
  return field.fallback;
}

double Table::Number(FieldRef& field) {
  const Field* f = Resolve(field);
  if (f != nullptr && f->type == 'N') {
    // ParseNumber reads the stored digits, so a blank field gives 0 without a report.
    if (auto got = table_.FieldText(static_cast<size_t>(field.number)); got.ok())
      return ParseNumber(got.value());
  }
  return GetNumber(field.name);
}

void Table::Replace(std::string_view name, const Value& value) {
  Try([&] { return table_.Replace(name, value); }, true);
}
void Table::GoTop() {
  Try([&] { return table_.GoTop(); }, false);
}
void Table::GoBottom() {
  Try([&] { return table_.GoBottom(); }, false);
}
void Table::Skip(long n) {
  Try([&] { return table_.Skip(n); }, false);
}
void Table::Goto(uint32_t n) {
  Try([&] { return table_.Goto(n); }, false);
}
void Table::MarkDeleted() {
  Try([&] { return table_.MarkDeleted(); }, false);
}
void Table::Pack() {
  Try([&] { return table_.Pack(); }, false);
}
void Table::Zap() {
  Try([&] { return table_.Zap(); }, false);
}
void Table::SortedCopy(std::string_view target, std::string_view field) {
  Try([&] { return table_.SortedCopy(target, field); }, false);
}

// lines is filled only on success, so a failed try adds nothing to a later one.
std::vector<std::string> Table::ListFields(bool all) {
  std::vector<std::string> lines;
  Try(
      [&] {
        auto got = table_.ListFields(all);
        if (!got.ok()) return got.status();
        lines = std::move(got).value();
        return Status::Ok();
      },
      false);
  return lines;
}

void Table::CreateFrom(std::string_view name, facilities::FileSystem& structure_fs,
                       std::string_view structure) {
  Try([&] { return table_.CreateFrom(name, structure_fs, structure); }, false);
}

}  // namespace store
