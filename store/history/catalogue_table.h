// A catalogue as the history reads it: an archive expanded in memory into
// the table's bytes, checked by the same rules as the start-up's expansion
// (a sound header, a size that matches the records, the catalogue's
// fields), with its records at hand.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/file_system.h"
#include "facilities/status.h"
#include "store/format/table_header.h"

namespace store::history {

class CatalogueTable {
 public:
  // The table file's bytes, as CD.DBF would hold them.
  static facilities::Result<CatalogueTable> FromTableBytes(std::vector<uint8_t> bytes);
  static facilities::Result<CatalogueTable> FromArchiveBytes(std::span<const uint8_t> archive);

  const TableHeader& header() const { return header_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t count() const { return count_; }
  // Record i with its deleted flag in byte 0.
  std::span<const uint8_t> Record(uint32_t i) const {
    return {bytes_.data() + header_.header_length + static_cast<size_t>(i) * header_.record_length,
            header_.record_length};
  }
  bool Deleted(uint32_t i) const { return Record(i)[0] == '*'; }
  // The index of the field `name`, or -1.
  int FieldIndex(std::string_view name) const;
  // Field f of record i as written, spaces trimmed (both ends for numbers).
  std::string_view Value(uint32_t i, int f) const;
  // The number of CDs: the records not marked deleted.
  uint32_t CdCount() const;

 private:
  TableHeader header_;
  std::vector<uint8_t> bytes_;
  uint32_t count_ = 0;
};

// The archive `path` of the folder, expanded; Corrupt naming it when it is
// not an archive of a catalogue.
facilities::Result<CatalogueTable> ReadCatalogue(facilities::FileSystem& fs, const std::string& path);

}  // namespace store::history
