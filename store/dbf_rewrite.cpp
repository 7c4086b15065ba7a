// DbfTable: the operations that write a whole table file anew, under a
// temporary name renamed into place: pack, zap, the sorted copy, and
// creating a table.
#include <algorithm>
#include <cctype>

#include "store/dbf_table.h"
#include "store/dbf_table_parts.h"
#include "store/format/dbf_format.h"
#include "store/format/trim.h"
#include "store/index_file.h"

namespace store {

using facilities::Status;

// Copies the unmarked records chunk by chunk into a new file and patches the header once their
// number is known. Until Commit succeeds, the open table and its state still belong to the old
// file, so an early return leaves them usable.
Status DbfTable::Pack() {
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  auto out = facilities::AtomicFile::Create(fs_, file_name_);
  if (!out.ok()) return out.status();
  // A copy, so that header_ goes on describing the open file. It is appended with the old count
  // only to take up its place before the records.
  std::vector<uint8_t> header = header_;
  DISCOTEL_RETURN_IF_ERROR(out.value()->Append(header));
  uint32_t kept = 0;
  // At least 1: a record longer than kChunkBytes would give 0, and the loop would never advance.
  // With 100 per chunk and 250 records, the chunks start at 1, 101 and 201 and hold 100, 100 and
  // 50.
  uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / record_length_));
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> keep;
  for (uint32_t first = 1; first <= count_; first += per_chunk) {
    uint32_t n = std::min(per_chunk, count_ - first + 1);
    chunk.resize(size_t{n} * record_length_);
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(
        file_->ReadAt(header_length_ + uint64_t{first - 1} * record_length_, chunk, &got));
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
  PutUpdateDate(header.data(), Today());
  PutRecordCount(header.data(), kept);
  // Only now is the number kept known, so the header is written a second time, over the first.
  DISCOTEL_RETURN_IF_ERROR(out.value()->file().WriteAt(0, header));
  DISCOTEL_RETURN_IF_ERROR(out.value()->Commit());
  // Set before Reopen, since OpenFile keeps marks_ when the file name is still marks_file_.
  marks_ = Marks::kNone;
  return Reopen();
}

// Builds the whole new file in memory: the old header with its field descriptors, a count of 0 and
// the end byte.
Status DbfTable::Zap() {
  DISCOTEL_RETURN_IF_ERROR(PrepareWrite());
  std::vector<uint8_t> bytes = header_;
  PutUpdateDate(bytes.data(), Today());
  PutRecordCount(bytes.data(), 0);
  bytes.push_back(dbf::kEndOfFile);
  DISCOTEL_RETURN_IF_ERROR(fs_.WriteAllAtomically(file_name_, bytes));
  marks_ = Marks::kNone;
  return Reopen();
}

Status DbfTable::Reopen() {
  // The file was replaced: read it again, keep the attached index and bring
  // it in line with the new record numbers.
  std::unique_ptr<Index> index = std::move(index_);
  // CloseAll clears file_name_ and drops index_, so both are taken out beforehand. If opening then
  // fails, the table stays closed and the index is gone.
  std::string file_name = file_name_;
  CloseAll();
  DISCOTEL_RETURN_IF_ERROR(OpenFile(file_name));
  if (index != nullptr) {
    index_ = std::move(index);
    DISCOTEL_RETURN_IF_ERROR(RebuildAttached());
  }
  // Comes after the rebuild because GoTop follows the attached order, which until then lists the
  // old record numbers.
  return GoTop();
}

// Sorts record numbers by key, then fetches the records one at a time in that order. Records are
// copied byte for byte, so deletion marks go along. PrepareWrite is not called, so a read-only
// table can be sorted too.
Status DbfTable::SortedCopy(std::string_view target, std::string_view field) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  // Tested before Parse, which takes key expressions, so that only the name of a field gets
  // through.
  if (FindField(field) == nullptr) {
    return Status::InvalidInput(file_name_ + " has no field " + facilities::UpperCase(field));
  }
  std::string target_name = fs_.Resolve(std::string(target) + ".DBF");
  if (target_name == file_name_)
    return Status::InvalidInput(file_name_ + ": cannot sort a table onto itself");
  auto key = KeyExpression::Parse(field, fields_);
  if (!key.ok()) return key.status();
  std::vector<std::vector<uint8_t>> key_bytes;
  DISCOTEL_RETURN_IF_ERROR(BuildKeys(std::span(&key.value(), 1), key_bytes));
  std::vector<uint32_t> order = SortByKey(key_bytes[0].data(), key->width(), count_);
  // Swapping with an empty vector gives the memory back, which clear() need not do. A key of 30
  // bytes over 100,000 records takes 3,000,000 bytes.
  std::vector<uint8_t>().swap(key_bytes[0]);

  auto out = facilities::AtomicFile::Create(fs_, target_name);
  if (!out.ok()) return out.status();
  std::vector<uint8_t> header = header_;
  PutUpdateDate(header.data(), Today());
  // The count in header_ may still be the one claimed on opening, so count_ is put in.
  PutRecordCount(header.data(), count_);
  DISCOTEL_RETURN_IF_ERROR(out.value()->Append(header));
  std::vector<uint8_t> buffer;
  // The buffer is below kChunkBytes before each insert, so it never outgrows this and is not
  // reallocated.
  buffer.reserve(kChunkBytes + record_length_);
  std::vector<uint8_t> record(record_length_);
  for (uint32_t recno : order) {
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(
        file_->ReadAt(header_length_ + uint64_t{recno - 1} * record_length_, record, &got));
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

Status DbfTable::Create(std::string_view name, std::span<const FieldSpec> fields) {
  auto bytes = EmptyTableBytes(fields, Today());
  if (!bytes.ok()) return bytes.status();
  std::string file_name = fs_.Resolve(std::string(name) + ".DBF");
  if (field_rule_) {
    // Checked on the table as it would be opened, so that what is made
    // here opens again.
    auto header = ParseTableHeader(bytes.value(), bytes->size());
    if (!header.ok()) return header.status();
    Status fit = field_rule_(header->fields);
    if (!fit.ok()) return Status::InvalidInput(fit.message());
  }
  // The open table's count, cache and position would not fit the new file. It stays closed even if
  // the write below fails.
  if (is_open() && file_name == file_name_) CloseAll();
  // What was learnt of the old file's marks would otherwise be kept when the new one is opened
  // under the same name.
  if (file_name == marks_file_) marks_ = Marks::kUnknown;
  return fs_.WriteAllAtomically(file_name, bytes.value());
}

Status DbfTable::CreateFrom(std::string_view name, facilities::FileSystem& structure_fs,
                            std::string_view structure) {
  // A separate table object, so reading the structure does not move the open table. It has no
  // field rule, which applies only to the table being made.
  DbfTable source(structure_fs, clock_);
  DISCOTEL_RETURN_IF_ERROR(source.Open(structure));
  if (!source.whole_) {
    // A cut structure table would make a table with only some of its
    // fields, which every later screen would trip over.
    return Status::Corrupt(source.file_name() + " is cut short or damaged: its header lists " +
                           std::to_string(source.claimed_count_) + " fields, of which it holds " +
                           std::to_string(source.count_) +
                           " whole. Copy it again from the folder the program came with.");
  }
  std::vector<FieldSpec> specs;
  for (const char* needed : {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"}) {
    if (source.FindField(needed) == nullptr) {
      return Status::Corrupt(source.file_name() + " is not a structure table: it has no field " + needed);
    }
  }
  DISCOTEL_RETURN_IF_ERROR(source.GoTop());
  for (Status moved; !source.Eof(); moved = source.Skip(1)) {
    DISCOTEL_RETURN_IF_ERROR(moved);
    // The step to the next record is in the loop header, so a marked record is still passed over.
    if (source.IsDeleted()) continue;
    auto name_value = source.Get("FIELD_NAME");
    auto type_value = source.Get("FIELD_TYPE");
    auto len_value = source.Get("FIELD_LEN");
    auto dec_value = source.Get("FIELD_DEC");
    for (auto* v : {&name_value, &type_value, &len_value, &dec_value}) {
      if (!v->ok()) return v->status();
    }
    FieldSpec field_spec;
    field_spec.name = TrimRight(std::get<std::string>(name_value.value()), kFieldFill);
    std::string type(TrimRight(std::get<std::string>(type_value.value()), kFieldFill));
    // Only the first letter counts, so "numeric" gives 'N'. A blank type has no first letter and
    // becomes a space.
    field_spec.type =
        type.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    field_spec.width = static_cast<int>(std::get<double>(len_value.value()));
    field_spec.decimals = static_cast<int>(std::get<double>(dec_value.value()));
    specs.push_back(std::move(field_spec));
  }
  Status s = Create(name, specs);
  // The field list came from the structure file, so a refusal of it is reported as that file's
  // damage. Other failures, such as a failed write, pass through unchanged.
  if (!s.ok() && s.kind() == Status::Kind::kInvalidInput) {
    return Status::Corrupt(source.file_name() + " does not describe a table that can be used: " +
                           s.message() + ". Copy it again from the folder the program came with.");
  }
  return s;
}

}  // namespace store
