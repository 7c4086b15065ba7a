// DbfTable: the attached index file, and building index files from the
// table's keys.
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "facilities/little_endian.h"
#include "facilities/processors.h"
#include "store/dbf_table.h"
#include "store/dbf_table_parts.h"
#include "store/index_file.h"

namespace store {

using facilities::Result;
using facilities::Status;

namespace {

// Fewer records than this are sorted on one thread.
constexpr uint32_t kLeastSortedAside = 4096;

// The records in the order of each key, the keys sorted side by side on as
// many threads as the process may run on (this one among them).
std::vector<std::vector<uint32_t>> SortEach(std::span<const KeyExpression> keys,
                                            const std::vector<std::vector<uint8_t>>& key_bytes,
                                            uint32_t count) {
  // Sized before any thread starts, so the slots never move. Each slot is written by the one
  // thread that drew its number, which is why no lock is needed.
  std::vector<std::vector<uint32_t>> orders(keys.size());
  // The shared counter hands out each key once; a thread stops when the number it draws is past
  // the last key.
  std::atomic<size_t> next = 0;
  std::exception_ptr failed;
  // Stops the other threads from drawing more keys and also picks the first failure: only the
  // thread that turns it from false to true writes the exception, which is read after the joins.
  std::atomic<bool> any_failed = false;
  auto sort = [&] {
    try {
      for (size_t k; !any_failed && (k = next++) < keys.size();)
        orders[k] = SortByKey(key_bytes[k].data(), keys[k].width(), count);
    } catch (...) {
      // Kept for this thread to throw, as a sort done here would.
      if (!any_failed.exchange(true)) failed = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  // Counts this thread too: with 4 processors and 8 keys, 3 helpers are started and the four share
  // the keys.
  const size_t wanted = std::min<size_t>(facilities::UsableProcessors(), keys.size());
  // Sorting a few keys takes less than starting a thread.
  if (count >= kLeastSortedAside) {
    // The exception must not leave this function here: destroying helpers that are still joinable
    // would end the process.
    try {
      while (helpers.size() + 1 < wanted) helpers.emplace_back(sort);
    } catch (const std::system_error&) {
      // Fewer helpers: the rest are sorted here.
    }
  }
  // This thread draws keys like the helpers, so the work is finished even when none could be
  // started.
  sort();
  // The helpers use this function's locals by reference, so they are joined before the failure is
  // looked at, the orders are returned or anything is thrown.
  for (std::thread& helper : helpers) helper.join();
  if (failed) std::rethrow_exception(failed);
  return orders;
}

}  // namespace

// Fills one buffer per key in a single pass over the table. The key of record r, counted from 1,
// starts at (r - 1) * width in its buffer, the layout that sorting and writing the index rely on.
Status DbfTable::BuildKeys(std::span<const KeyExpression> keys, std::vector<std::vector<uint8_t>>& out) {
  out.assign(keys.size(), {});
  for (size_t k = 0; k < keys.size(); ++k) out[k].resize(size_t{count_} * keys[k].width());
  // Mapping is tried when the present map does not cover every record. If it still falls short,
  // the records are read in chunks below.
  if (mappable_ && mapped_ < count_) MapRecords();
  if (mapped_ >= count_ && map_ != nullptr) {
    for (uint32_t i = 0; i < count_; ++i) {
      const uint8_t* record = map_ + header_length_ + size_t{i} * record_length_;
      for (size_t k = 0; k < keys.size(); ++k)
        keys[k].Extract(record, out[k].data() + size_t{i} * keys[k].width());
    }
    return Status::Ok();
  }
  // At least one record per chunk, even if a record is longer than the chunk size; a step of 0
  // would never end the loop.
  uint32_t per_chunk = std::max<uint32_t>(1, static_cast<uint32_t>(kChunkBytes / record_length_));
  std::vector<uint8_t> chunk(std::min<size_t>(per_chunk, std::max<uint32_t>(count_, 1)) * record_length_);
  for (uint32_t first = 1; first <= count_; first += per_chunk) {
    // The last chunk may be shorter: 10 records at 4 per chunk are read as records 1 to 4, 5 to 8,
    // and 9 to 10.
    uint32_t n = std::min(per_chunk, count_ - first + 1);
    std::span<uint8_t> want(chunk.data(), size_t{n} * record_length_);
    size_t got = 0;
    DISCOTEL_RETURN_IF_ERROR(
        file_->ReadAt(header_length_ + uint64_t{first - 1} * record_length_, want, &got));
    // A short read means that the file holds fewer records than the table counts. Going on would
    // build keys from bytes left over from the previous chunk.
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

// Every expression is parsed before a record is read or a file written, so one bad key changes
// nothing. The table is then read once for all the keys. A failure while writing leaves the index
// files before it in place, already rebuilt.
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
  std::vector<std::vector<uint32_t>> orders = SortEach(keys, key_bytes, count_);
  // Written one after another, in the order given.
  for (size_t k = 0; k < specs.size(); ++k) {
    std::vector<uint32_t> order = std::move(orders[k]);
    std::string name = fs_.Resolve(specs[k].name + ".NTX");
    DISCOTEL_RETURN_IF_ERROR(WriteIndexFile(fs_, name, keys[k], count_, order, key_bytes[k].data()));
    // Shared, since the same leads are kept with the remembered file and, when this index is
    // attached, with the attached one.
    auto leads =
        std::make_shared<const std::vector<uint8_t>>(KeyLeads(order, key_bytes[k].data(), keys[k].width()));
    // Swapping with an empty vector gives the memory back, so key buffers go one by one as their
    // files are written.
    std::vector<uint8_t>().swap(key_bytes[k]);
    // Taken after the write, so that it describes the new file. If it cannot be had, the index is
    // still good but is not remembered, and attaching it later reads it in full.
    auto written = fs_.Identify(name);
    if (written.ok()) Remember(name, written.value(), leads);
    // The file just written is the attached one, so the order in memory has to be replaced with
    // it. The current record stays, and its place is looked up in the new order.
    if (index_ != nullptr && index_->file_name == name) {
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

// Makes the attached index anew from its key and the table's records, without using the order it
// had. The key and file name must already be set. The current record is kept and its place found
// again.
Status DbfTable::RebuildAttached() {
  if (!is_open()) return Status::InvalidInput("no table is open");
  if (index_ == nullptr) return Status::Ok();
  std::vector<std::vector<uint8_t>> key_bytes;
  DISCOTEL_RETURN_IF_ERROR(BuildKeys(std::span(&index_->key, 1), key_bytes));
  std::vector<uint32_t> order = SortByKey(key_bytes[0].data(), index_->key.width(), count_);
  // Written before the order in memory is replaced, so a failed write leaves the attached order as
  // it was.
  DISCOTEL_RETURN_IF_ERROR(
      WriteIndexFile(fs_, index_->file_name, index_->key, count_, order, key_bytes[0].data()));
  auto leads =
      std::make_shared<const std::vector<uint8_t>>(KeyLeads(order, key_bytes[0].data(), index_->key.width()));
  auto written = fs_.Identify(index_->file_name);
  if (written.ok()) Remember(index_->file_name, written.value(), leads);
  index_->SetOrder(std::move(order), std::move(leads), count_);
  index_->pos = Eof() ? index_->order.size() : index_->PlaceOf(recno_);
  return Status::Ok();
}

// The record count is kept beside the identity because an index lists the records of a table of
// one size: after an append the file may be unchanged and still no longer fit.
void DbfTable::Remember(const std::string& file_name, const facilities::FileIdentity& identity,
                        std::shared_ptr<const std::vector<uint8_t>> leads) {
  known_indexes_[file_name] = KnownIndex{identity, count_, std::move(leads)};
}

// Reads the whole index and checks it against the table. The expression goes out through `seen`
// apart from the result, so that AttachIndex can try it as the key for a rebuild when the file is
// refused.
Result<DbfTable::CheckedIndex> DbfTable::ReadCheckedIndex(const std::string& file_name, std::string* seen) {
  // What the file is before it is read and after: it is remembered only
  // when nothing changed it in between.
  auto before = fs_.Identify(file_name);
  auto contents = ReadIndexFile(fs_, file_name, count_, seen);
  if (!contents.ok()) return contents.status();
  *seen = contents->expression;
  auto key = KeyExpression::Parse(contents->expression, fields_);
  // The type and width in the file must be those the expression gives over this table's fields. An
  // index made when a key field had another width is refused here.
  if (!key.ok() || key->type() != contents->key_type || key->width() != contents->key_width) {
    return Status::Corrupt(file_name + ": its key does not fit the table");
  }
  CheckedIndex checked{std::move(contents->order),
                       std::make_shared<const std::vector<uint8_t>>(std::move(contents->leads)),
                       std::move(key).value()};
  auto after = fs_.Identify(file_name);
  if (before.ok() && after.ok() && before.value() == after.value())
    Remember(file_name, after.value(), checked.leads);
  return checked;
}

// Attaches a file that was checked before without reading its order; AttachedRecord fetches
// entries as they are asked for. False sends the caller to the full read, and the attached index
// is set only on success.
bool DbfTable::AttachKnown(const std::string& file_name) {
  auto known = known_indexes_.find(file_name);
  if (known == known_indexes_.end()) return false;
  const KnownIndex& was = known->second;
  auto now = fs_.Identify(file_name);
  // A different record count, a file that cannot be identified or a changed identity each end the
  // trust in the entry, which is dropped so that the next full check can replace it.
  if (was.table_records != count_ || !now.ok() || now.value() != was.identity) {
    known_indexes_.erase(known);
    return false;
  }
  auto opened = fs_.Open(file_name, facilities::OpenMode::kRead);
  if (!opened.ok()) return false;
  std::unique_ptr<facilities::File> file = std::move(opened).value();
  auto header = ReadIndexHeader(*file, file_name);
  // The file is opened after it was identified, so its size is compared once more with the one
  // remembered.
  if (!header.ok() || header->file_size != was.identity.size) return false;
  auto key = KeyExpression::Parse(header->expression, fields_);
  if (!key.ok() || key->type() != header->key_type || key->width() != header->key_width) return false;
  auto index = std::make_unique<Index>();
  index->file_name = file_name;
  index->key = std::move(key).value();
  index->leads = was.leads;
  // Kept open by the index, since later moves read their entries from it.
  index->file = std::move(file);
  index->entries_at = header->entries_at;
  index->entry_size = header->entry_size;
  index->entries = header->entries;
  index_ = std::move(index);
  return true;
}

// Gives the record at a position of the order, from memory if it is there and else from the file.
// When a block does not read as expected the order is loaded or rebuilt, so the index's size can
// change during the call. A position that is gone by then gives count_ + 1, the end of the table.
Status DbfTable::AttachedRecord(size_t pos, uint32_t& recno) {
  Index& index = *index_;
  if (index.loaded) {
    recno = index.order[pos];
    return Status::Ok();
  }
  // The first block has a buffer of its own, so returning to the top needs no new read after a
  // move elsewhere.
  if (pos < index.first_block.size()) {
    recno = index.first_block[pos];
    return Status::Ok();
  }
  if (pos >= index.block_first && pos < index.block_first + index.block.size()) {
    recno = index.block[pos - index.block_first];
    return Status::Ok();
  }
  // A block of entries about the position, so that the rows shown around
  // it come with it: a small one, and larger ones while the positions
  // asked for go on from the last block.
  constexpr size_t kGrain = 32;
  constexpr uint64_t kLargestBlock = 64 << 10;
  const bool going_on = index.last_size != 0 && pos == index.last_end;
  const size_t largest = static_cast<size_t>(std::max<uint64_t>(kGrain, kLargestBlock / index.entry_size));
  // Position 70 reads entries 64 to 95. If 96 is asked for next, the reading goes on with 128
  // entries from there, then 512, up to the largest block.
  const size_t first = going_on ? pos : pos - pos % kGrain;
  const size_t wanted = going_on ? std::min(largest, index.last_size * 4) : kGrain;
  const size_t n = std::min(wanted, index.entries - first);
  std::vector<uint8_t> bytes(static_cast<size_t>(n * index.entry_size));
  size_t got = 0;
  DISCOTEL_RETURN_IF_ERROR(index.file->ReadAt(index.entries_at + first * index.entry_size, bytes, &got));
  std::vector<uint32_t>& into = first == 0 ? index.first_block : index.block;
  into.clear();
  // Stops at the last entry that was read whole; a short read then shows as a block smaller than
  // wanted.
  for (size_t i = 0; i < n && (i + 1) * index.entry_size <= got; ++i) {
    uint32_t entry = facilities::Get32(bytes.data() + i * index.entry_size);
    // The file was checked: a record it cannot list says it is not the
    // file it was.
    if (entry == 0 || entry > count_) break;
    into.push_back(entry);
  }
  if (first != 0) index.block_first = first;
  index.last_end = first + into.size();
  index.last_size = into.size();
  // Fewer entries than asked for means a short read or an impossible record number. The whole
  // order is then loaded, and the position is answered from it.
  if (into.size() < n) {
    DISCOTEL_RETURN_IF_ERROR(LoadAttachedOrder());
    if (pos >= index_->size()) {
      recno = count_ + 1;
      return Status::Ok();
    }
    return AttachedRecord(pos, recno);
  }
  recno = into[pos - first];
  return Status::Ok();
}

// Brings the whole order into memory. A file that checks out is taken as it is, a corrupt one is
// rebuilt from the attached key, and any other failure goes back to the caller with the file
// untouched.
Status DbfTable::LoadAttachedOrder() {
  Index& index = *index_;
  if (index.loaded) return Status::Ok();
  std::string seen;
  auto checked = ReadCheckedIndex(index.file_name, &seen);
  if (!checked.ok() && checked.status().kind() != Status::Kind::kCorrupt) return checked.status();
  if (checked.ok()) {
    // Noted before the order is replaced, to be compared with the new one.
    const size_t pos = index.pos;
    const bool pos_known = index.pos_known;
    index.key = std::move(checked->key);
    index.SetOrder(std::move(checked->order), std::move(checked->leads), count_);
    // The old place is kept if it still leads to the current record, or to the end when the table
    // stands there. Otherwise the place is looked up.
    const bool same = pos_known && (Eof() ? pos == index.order.size()
                                          : pos < index.order.size() && index.order[pos] == recno_);
    if (!same) index.pos = Eof() ? index.order.size() : index.PlaceOf(recno_);
    return Status::Ok();
  }
  return RebuildAttached();
}

// Tries the cheapest way first: a remembered file, then a full read with checks, then a rebuild.
// Each way that succeeds ends at the first record of the order.
Status DbfTable::AttachIndex(std::string_view name) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  // Dropped before anything else, so an index that cannot be attached leaves the table in file
  // order rather than in the previous index's order.
  index_.reset();
  std::string file_name = fs_.Resolve(std::string(name) + ".NTX");
  if (AttachKnown(file_name)) return GoTop();
  std::string seen;
  auto checked = ReadCheckedIndex(file_name, &seen);
  // Only a corrupt file is rebuilt. Other failures are reported, and the file is not overwritten.
  if (!checked.ok() && checked.status().kind() != Status::Kind::kCorrupt) return checked.status();
  auto index = std::make_unique<Index>();
  index->file_name = file_name;
  if (checked.ok()) {
    index->key = std::move(checked->key);
    index->SetOrder(std::move(checked->order), std::move(checked->leads), count_);
    index_ = std::move(index);
    return GoTop();
  }
  // Not to be trusted: rebuild it from its own key if that still reads,
  // else from the key it was given for that name.
  auto key = KeyExpression::Parse(seen, fields_);
  if (!key.ok()) {
    // Names are compared in upper case, so the key is found however the caller spelled the index.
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
  // RebuildAttached works on the attached index, so this one is put in place before it has an
  // order and taken away again if the rebuild fails.
  index_ = std::move(index);
  Status s = RebuildAttached();
  if (!s.ok()) {
    index_.reset();
    return s;
  }
  return GoTop();
}

// Checks an index file without attaching or repairing it. A remembered file with the same identity
// and record count passes without being read; another is read in full and, if it passes,
// remembered, which lets a later AttachIndex take the short way.
Status DbfTable::CheckIndex(std::string_view name) {
  if (!is_open()) return Status::InvalidInput("no table is open");
  std::string file_name = fs_.Resolve(std::string(name) + ".NTX");
  auto known = known_indexes_.find(file_name);
  if (known != known_indexes_.end() && known->second.table_records == count_) {
    auto now = fs_.Identify(file_name);
    if (now.ok() && now.value() == known->second.identity) return Status::Ok();
  }
  std::string seen;
  return ReadCheckedIndex(file_name, &seen).status();
}

void DbfTable::DetachIndex() { index_.reset(); }

// A view of the leads the index holds, not a copy; empty when no index is attached or it has no
// leads.
std::span<const uint8_t> DbfTable::AttachedKeyLeads() const {
  if (index_ == nullptr || index_->leads == nullptr) return {};
  return *index_->leads;
}

}  // namespace store
