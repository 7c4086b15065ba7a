// DbfTable: the attached index file, and building index files from the
// table's keys.
#include <algorithm>

#include "store/dbf_table.h"
#include "store/dbf_table_parts.h"
#include "store/index_file.h"

namespace store {

using facilities::Status;

Status DbfTable::BuildKeys(std::span<const KeyExpression> keys, std::vector<std::vector<uint8_t>>& out) {
  out.assign(keys.size(), {});
  for (size_t k = 0; k < keys.size(); ++k) out[k].resize(size_t{count_} * keys[k].width());
  if (mappable_ && mapped_ < count_) MapRecords();
  if (mapped_ >= count_ && map_ != nullptr) {
    for (uint32_t i = 0; i < count_; ++i) {
      const uint8_t* record = map_ + header_length_ + size_t{i} * record_length_;
      for (size_t k = 0; k < keys.size(); ++k)
        keys[k].Extract(record, out[k].data() + size_t{i} * keys[k].width());
    }
    return Status::Ok();
  }
  uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / record_length_));
  std::vector<uint8_t> chunk(std::min<size_t>(per_chunk, std::max<uint32_t>(count_, 1)) * record_length_);
  for (uint32_t first = 1; first <= count_; first += per_chunk) {
    uint32_t n = std::min(per_chunk, count_ - first + 1);
    std::span<uint8_t> want(chunk.data(), size_t{n} * record_length_);
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(
        file_->ReadAt(header_length_ + uint64_t{first - 1} * record_length_, want, &got));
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
    const bool attached = index_ != nullptr && index_->file_name == name;
    std::vector<uint8_t> leads;
    if (attached) leads = KeyLeads(order, key_bytes[k].data(), keys[k].width());
    std::vector<uint8_t>().swap(key_bytes[k]);
    if (attached) {
      index_->key = keys[k];
      index_->SetOrder(std::move(order), std::move(leads), count_);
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
  DISCOTEL_RETURN_IF_ERROR(
      WriteIndexFile(fs_, index_->file_name, index_->key, count_, order, key_bytes[0].data()));
  std::vector<uint8_t> leads = KeyLeads(order, key_bytes[0].data(), index_->key.width());
  index_->SetOrder(std::move(order), std::move(leads), count_);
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
      index->SetOrder(std::move(contents->order), std::move(contents->leads), count_);
      index_ = std::move(index);
      return GoTop();
    }
    seen = contents->expression;
  }
  // Not to be trusted: rebuild it from its own key if that still reads,
  // else from the key it was given for that name.
  auto key = KeyExpression::Parse(seen, fields_);
  if (!key.ok()) {
    const std::string wanted = facilities::UpperCase(name);
    auto known = std::find_if(index_keys_.begin(), index_keys_.end(), [&](const IndexSpec& index) {
      return facilities::UpperCase(index.name) == wanted;
    });
    if (known == index_keys_.end()) {
      return Status::Corrupt(file_name + " is damaged or of another format, and its key is unknown");
    }
    key = KeyExpression::Parse(known->expression, fields_);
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

std::span<const uint8_t> DbfTable::AttachedKeyLeads() const {
  if (index_ == nullptr) return {};
  return index_->leads;
}

}  // namespace store
