// DbfTable: the one open table of the program and its attached index file,
// with every table operation the routines use. Each operation returns a
// Status (or Result); store::Table wraps these for routines that leave
// failures to the error report.
//
// Names are given without extension (".DBF" and ".NTX" are added) and
// matched regardless of letter case; a file created anew gets the
// upper-case name. Positions: records 1..RecCount() in file order, or in
// the attached index's order, and the end position RecCount() + 1, where
// every field reads blank (blanks, or 0).
//
// Data safety: a change to a record is written to the file at once, record
// bytes before the header's record count, so a writer killed at any moment
// leaves a readable table with every completed change. The header's count
// is a claim: a table is read as the whole records it holds (fewer than a
// count too high, and every one past a count too low, such as the record of
// an append killed before its count was written), and the next write puts
// that count into the header and cuts off only a partial record at the end.
// A header whose lengths disagree with its fields is refused, never written. Operations that
// rewrite a whole file (pack, zap, sorted copy, create, index files) write a
// temporary file and rename it into place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "facilities/clock.h"
#include "facilities/file_system.h"
#include "facilities/status.h"
#include "facilities/value.h"
#include "store/format/field.h"
#include "store/format/table_header.h"
#include "store/key_expression.h"

namespace store {

// An index file to build: its name without extension, and its key.
struct IndexSpec {
  std::string name;
  std::string expression;
};

class DbfTable {
 public:
  // Tables are read and written through `fs`; `clock` gives the date that
  // every write puts into the header. Both must outlive the table.
  DbfTable(facilities::FileSystem& fs, facilities::Clock& clock);
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // Opens the table `name`, closing the open one first; positions at record
  // 1, or at the end position when the table is empty. A file that ends
  // inside its header, whose header or record length does not match its
  // fields, or that has a field of another type than C or N is refused with
  // Corrupt, and nothing is written to it. The header's record count is a
  // claim checked against the file (see CountRecords).
  facilities::Status Open(std::string_view name);
  // Closes the table and its index file. Never fails.
  void CloseAll();
  bool is_open() const { return file_ != nullptr; }
  // The file name of the open table as it is on disk ("CD.DBF").
  const std::string& file_name() const { return file_name_; }
  const std::vector<Field>& fields() const { return fields_; }

  // Attaches the index file `name` as the order (detaching any other) and
  // positions at its first record. A file of another format, a damaged one,
  // or one listing records the table does not have is rebuilt from its key
  // (its own, when its header can still be read, else the key that
  // SetIndexKeys gave for that name) before it is used.
  //
  // An index file this table has read and checked, or written, is
  // remembered with what the file system tells of it (size, modification
  // time, inode) and the record count it was checked against: attaching it
  // again while both are unchanged reads only its header, and then the
  // entries that positions ask for.
  facilities::Status AttachIndex(std::string_view name);
  // Reads and checks the index file `name` as AttachIndex does, without
  // attaching or rebuilding it, so that attaching it later, unchanged,
  // reads only what it needs. Corrupt for a file that AttachIndex would
  // rebuild; nothing is written either way.
  facilities::Status CheckIndex(std::string_view name);
  void DetachIndex();
  // The keys of the index files this table is used with, by name (without
  // extension, any letter case): what AttachIndex rebuilds a damaged file
  // from when the file no longer tells its own key.
  void SetIndexKeys(std::span<const IndexSpec> specs) { index_keys_.assign(specs.begin(), specs.end()); }
  // What the fields of every table this one opens or creates must meet
  // (the catalogue's rule, for the program's table): Open refuses a file
  // whose fields fail it with Corrupt, writing nothing, and Create and
  // CreateFrom make no file. None by default.
  void SetFieldRule(FieldRule rule) {
    field_rule_ = std::move(rule);
    closed_.valid = false;
  }
  bool has_index() const { return index_ != nullptr; }
  // The first byte of the key of every entry of the attached order, in
  // that order (for a text key, the first character of its first field), as
  // the index file holds them: what a search by a key's first letter reads
  // instead of the records. Empty when no index is attached.
  std::span<const uint8_t> AttachedKeyLeads() const;
  // Builds the index file `name` over every record (those marked deleted
  // included), replacing any file of that name. The order in use does not
  // change.
  facilities::Status BuildIndex(std::string_view name, std::string_view expression);
  // Builds several index files with one pass over the table.
  facilities::Status BuildIndexes(std::span<const IndexSpec> specs);
  // Rebuilds the attached index file from the table; nothing when none is
  // attached. The position stays on the same record.
  facilities::Status RebuildAttached();

  // Adds a record of blanks at the end; it becomes current. The attached
  // order does not list it until the index is rebuilt.
  facilities::Status AppendBlank();
  // Adds a record at the end with `values` (by field name, as Replace takes
  // them) and blanks elsewhere, written in one piece: a writer killed at
  // any moment leaves either no new record or the whole one. It becomes
  // current. Nothing is written when a value is refused.
  facilities::Status AppendRecord(std::span<const std::pair<std::string, facilities::Value>> values);
  // The same with the fields given as this table's own (from fields()),
  // which spares looking each name up.
  facilities::Status AppendRecord(std::span<const std::pair<const Field*, facilities::Value>> values);
  // Appends records made outside the table, for many at once: each piece
  // whole records of record_length() bytes (the deletion mark, then every
  // field at its offset, as blank_record() and PutNumber lay them out),
  // written one piece after another, then the end mark and the count. A
  // failed write leaves the table as it was; a writer killed at any moment
  // leaves the records before it whole, each kept (after the count) by the
  // next open. The last becomes current. InvalidInput, with nothing
  // written, for a piece that is not whole records.
  facilities::Status AppendRecords(std::span<const std::span<const uint8_t>> pieces);
  // The bytes of one record, and the record of blanks a new one starts as.
  size_t record_length() const { return record_length_; }
  std::span<const uint8_t> blank_record() const { return blank_; }
  // The field `name` of the current record: the text at full width, or the
  // number. At the end position blanks or 0. InvalidInput when the table
  // has no such field.
  facilities::Result<facilities::Value> Get(std::string_view name) const;
  // For reading fields record after record without looking each one up:
  // the place of field `name` in fields() (any letter case), or -1.
  int FieldNumber(std::string_view name) const;
  // Records first..last (in file order, last taken down to the count)
  // handed to `each` as their bytes, deletion mark first: straight from the
  // file's mapping where it is mapped, else from records read ahead. The
  // bytes are valid only during the call; the current record stays.
  facilities::Status ReadRecords(
      uint32_t first, uint32_t last,
      const std::function<void(uint32_t recno, std::span<const uint8_t> record)>& each) const;
  // The bytes of field `number` of the current record at full width (a
  // number field's digits as stored; blanks at the end position). The view
  // is good until the next operation on the table.
  facilities::Result<std::string_view> FieldText(size_t number) const;
  // Changes whenever fields() may have changed (a table opened, reopened
  // or closed), so that field numbers kept from before are looked up again.
  uint64_t generation() const { return generation_; }
  // Replaces the field `name` of the current record: text is cut to the
  // width or filled with blanks; a number is written right-aligned with the
  // field's decimals. InvalidInput for a number that does not fit, a value
  // of the wrong type, or the end position.
  facilities::Status Replace(std::string_view name, const facilities::Value& value);

  // GoTop, GoBottom and Skip follow the attached order, else file order.
  facilities::Status GoTop();
  facilities::Status GoBottom();
  // Moves n records (back when negative). Past the last record is the end
  // position; before the first stays on the first (and Bof() is true).
  facilities::Status Skip(long n);
  // Goes to record n by number; 1..RecCount(), or RecCount() + 1 for the
  // end position.
  facilities::Status Goto(uint32_t n);
  uint32_t RecNo() const { return recno_; }
  uint32_t RecCount() const { return count_; }
  // Where the records end in the file (its end mark follows).
  uint64_t RecordsEnd() const { return header_length_ + uint64_t{count_} * record_length_; }
  bool Eof() const { return recno_ > count_; }
  bool Bof() const { return bof_; }
  bool IsDeleted() const;

  facilities::Status MarkDeleted();
  // Whether a record of the open table is marked deleted. Learnt by reading
  // every record's mark once, then kept by this object's own marks, packs
  // and zaps, also over a new opening of the same file (the program is the
  // only writer of its folder while it runs): a walk that steps over marked
  // records asks this rather than read every record each time.
  bool HoldsMarked();
  // Removes the records marked deleted, numbers the rest 1.. in their order,
  // rebuilds the attached index and goes to the top.
  facilities::Status Pack();
  // Removes every record; the fields stay.
  facilities::Status Zap();
  // Writes the table `target`: the same fields and every record, ascending
  // by `field` (text by character code, numbers by value, ties in record
  // order). The open table is unchanged.
  facilities::Status SortedCopy(std::string_view target, std::string_view field);
  // The console lines of the current record, or with `all` of every record
  // from the first in the current order (which ends at the end position):
  // record number right-aligned in 7 columns, a blank, "*" or a blank, then
  // each value followed by a blank.
  facilities::Result<std::vector<std::string>> ListFields(bool all);

  // Creates the table `name` with `fields` and no records, replacing any
  // file of that name. The open table is not changed.
  facilities::Status Create(std::string_view name, std::span<const FieldSpec> fields);
  // Creates the table `name` with one field per record of the structure
  // table `structure` (fields FIELD_NAME, FIELD_TYPE, FIELD_LEN,
  // FIELD_DEC), read from `structure_fs`. A structure table that does not
  // hold every record its header claims, whole, is refused with Corrupt and
  // nothing is created.
  facilities::Status CreateFrom(std::string_view name, facilities::FileSystem& structure_fs,
                                std::string_view structure);

  // Brings the file in line with the records read from it, as the next
  // write would: the header's count, and nothing after the counted records
  // but the end byte. Writes nothing when the file already is.
  facilities::Status Repair();

  facilities::Clock& clock() const { return clock_; }

 private:
  facilities::Status OpenFile(const std::string& file_name);
  facilities::Status Reopen();
  facilities::Status LoadRecord(uint32_t recno) const;
  void MapRecords() const;
  const uint8_t* CurrentRecord() const;
  const Field* FindField(std::string_view name) const;
  facilities::Status PrepareWrite();
  // Drops the records read (the mapping and the cache) and the field
  // numbers handed out: the table was opened or closed.
  void ForgetRecordsRead();
  facilities::Status WriteHeaderCount();
  // Writes `writes` (`records` records, the end mark at the end) after the
  // records and then the count; `last_record` is the last one's bytes.
  facilities::Status AppendBytes(std::span<const std::span<const uint8_t>> writes, uint32_t records,
                                 const uint8_t* last_record);
  facilities::Status GoPosition(size_t pos);
  facilities::Status BuildKeys(std::span<const KeyExpression> keys, std::vector<std::vector<uint8_t>>& out);
  Date Today() const;
  std::string ListLine() const;

  struct Index;

  // An index file read and checked, or written, by this table.
  struct KnownIndex {
    facilities::FileIdentity identity;
    uint32_t table_records = 0;  // the record count it was checked against
    std::shared_ptr<const std::vector<uint8_t>> leads;
  };
  // An index file read and checked, with its key.
  struct CheckedIndex {
    std::vector<uint32_t> order;
    std::shared_ptr<const std::vector<uint8_t>> leads;
    KeyExpression key;
  };
  // The file `file_name` read and checked, or the reason it does not check
  // out (Corrupt for a file to rebuild); *seen gets its key expression
  // when that can still be read.
  facilities::Result<CheckedIndex> ReadCheckedIndex(const std::string& file_name, std::string* seen);
  // Attaches `file_name` from what is known of it, when it is unchanged
  // since; false, with nothing attached, otherwise.
  bool AttachKnown(const std::string& file_name);
  void Remember(const std::string& file_name, const facilities::FileIdentity& identity,
                std::shared_ptr<const std::vector<uint8_t>> leads);
  // The record at position `pos` (below size()) of the attached order.
  facilities::Status AttachedRecord(size_t pos, uint32_t& recno);
  // The attached order read whole and checked again, for the place of
  // every record; one that no longer checks out is rebuilt.
  facilities::Status LoadAttachedOrder();

  // What HoldsMarked knows of the file marks_file_.
  enum class Marks { kUnknown, kNone, kSome };

  facilities::FileSystem& fs_;
  facilities::Clock& clock_;
  std::vector<IndexSpec> index_keys_;
  FieldRule field_rule_;
  std::unique_ptr<facilities::File> file_;
  bool writable_ = false;
  std::string file_name_;
  std::vector<Field> fields_;
  std::unordered_map<std::string, size_t> field_numbers_;  // upper-case name -> place in fields_
  std::vector<uint8_t> header_;                            // header and descriptors as on disk
  uint32_t header_length_ = 0;
  uint32_t record_length_ = 0;
  uint32_t count_ = 0;
  uint32_t claimed_count_ = 0;  // the header's count when opened
  bool header_stale_ = false;   // the header's record count differs from count_
  bool tail_stale_ = false;     // the file holds more than count_ records and the end byte
  bool whole_ = false;          // the file is count_ records, at least the claimed count, and the end byte
  uint32_t recno_ = 1;
  bool bof_ = false;
  std::unique_ptr<Index> index_;
  // The header of the table closed last, as it was on disk then, and what
  // opening it made of it (checked fields, their numbers).
  struct ClosedHeader {
    bool valid = false;
    std::vector<uint8_t> bytes;
    TableHeader header;
    std::unordered_map<std::string, size_t> field_numbers;
  };
  ClosedHeader closed_;
  std::unordered_map<std::string, KnownIndex> known_indexes_;  // by file name
  Marks marks_ = Marks::kUnknown;
  std::string marks_file_;

  uint64_t generation_ = 0;

  // Records 1..mapped_ are read from the file's read-only mapping at
  // map_ (which follows every write to the file; made once more than a few
  // records are read); others, and all of them where the file cannot be
  // mapped (mappable_ false), from records read ahead: cache_count_ records
  // from cache_first_. The cache is kept up to date by the writes too.
  // current_ is the record LoadRecord found.
  mutable const uint8_t* map_ = nullptr;
  mutable uint32_t mapped_ = 0;
  mutable bool mappable_ = true;
  // Records read since the table was opened while it was not mapped.
  static constexpr uint32_t kLoadsBeforeMapping = 64;
  mutable uint32_t loads_unmapped_ = 0;
  mutable const uint8_t* current_ = nullptr;
  mutable std::vector<uint8_t> cache_;
  mutable uint32_t cache_first_ = 0;
  mutable uint32_t cache_count_ = 0;
  std::vector<uint8_t> blank_;  // the end position's record
};

// The text of `value` in a numeric field of `width` and `decimals`;
// InvalidInput when it does not fit.
facilities::Result<std::string> FormatNumber(double value, int width, int decimals);
// The same text written into `out` (`width` bytes); false, with `out` left
// as it was, when it does not fit.
bool PutNumber(double value, int width, int decimals, uint8_t* out);

}  // namespace store
