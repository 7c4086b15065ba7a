// Table: the table store as the program's routines use it. Each operation
// is the DbfTable operation of the same name; a failure is not returned but
// shown by the error report, which offers Retry for a failure of the host
// (missing file, full disk) and Default where the operation has one (a read
// gives blanks or 0, a replace or an attach is skipped). Quit ends the
// program through ProgramQuit, so callers test nothing.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/error_report.h"
#include "store/dbf_table.h"

namespace store {

class Table {
 public:
  // `clock` dates every header the table writes.
  Table(facilities::FileSystem& fs, facilities::ErrorReporter& reporter, facilities::Clock& clock)
      : fs_(fs), table_(fs, clock), reporter_(reporter) {}

  DbfTable& raw() { return table_; }
  facilities::FileSystem& file_system() { return fs_; }

  void Open(std::string_view name);
  void CloseAll() { table_.CloseAll(); }
  bool is_open() const { return table_.is_open(); }
  // Default: go on in file order.
  void AttachIndex(std::string_view name);
  void BuildIndex(std::string_view name, std::string_view expression);
  void BuildIndexes(std::span<const IndexSpec> specs);
  void RebuildAttached();

  void AppendBlank();
  // The record in one piece (DbfTable::AppendRecord).
  void AppendRecord(std::span<const std::pair<std::string, facilities::Value>> values);
  // Default: blanks of the field's width, or 0; empty text for a field the
  // table lacks.
  facilities::Value Get(std::string_view name);
  std::string GetText(std::string_view name);
  double GetNumber(std::string_view name);
  // A field read record after record (a report's loop): looked up once,
  // and again only when the table is opened anew.
  struct FieldRef {
    explicit FieldRef(std::string_view field_name) : name(field_name) {}
    std::string name;
    int number = -1;
    uint64_t generation = ~uint64_t{0};
    std::string fallback;  // the text when it did not come from the record
  };
  // GetText and GetNumber through `field`, without copying the record's
  // bytes: the view is good until the next read through `field` or the
  // next operation on the table.
  std::string_view Text(FieldRef& field);
  double Number(FieldRef& field);
  // Default: the field keeps its value.
  void Replace(std::string_view name, const facilities::Value& value);

  void GoTop();
  void GoBottom();
  void Skip(long n = 1);
  void Goto(uint32_t n);
  uint32_t RecNo() const { return table_.RecNo(); }
  uint32_t RecCount() const { return table_.RecCount(); }
  bool Eof() const { return table_.Eof(); }
  bool Bof() const { return table_.Bof(); }
  bool IsDeleted() const { return table_.IsDeleted(); }

  void MarkDeleted();
  void Pack();
  void Zap();
  void SortedCopy(std::string_view target, std::string_view field);
  std::vector<std::string> ListFields(bool all);
  void CreateFrom(std::string_view name, facilities::FileSystem& structure_fs, std::string_view structure);

  // Runs `op` until it succeeds or the user picks Default (false) or Quit
  // (ProgramQuit). Routines whose work on the table's files is more than
  // one operation (the sort's replacement of the table file) run it here,
  // under the same error report.
  bool Run(const std::function<facilities::Status()>& op, bool can_default);

 private:
  const Field* Resolve(FieldRef& field);
  // Run for the table's own operations, without a std::function per call.
  template <typename Op>
  bool Try(const Op& op, bool can_default);

  facilities::FileSystem& fs_;
  DbfTable table_;
  facilities::ErrorReporter& reporter_;
};

}  // namespace store
