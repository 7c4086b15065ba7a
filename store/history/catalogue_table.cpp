/*
 * Turns bytes into a CatalogueTable that can be read record by record. An archive is expanded
 * first and then takes the same path as plain table bytes: the image is checked, the header parsed
 * and the records counted, and the first failure is returned instead of a table. Field values are
 * then cut from the stored bytes on demand, without copying.
 */
#include "store/history/catalogue_table.h"

#include "store/archive/codec.h"
#include "store/archive/table_check.h"
#include "store/catalogue_structure.h"

namespace store::history {

using facilities::Result;
using facilities::Status;

Result<CatalogueTable> CatalogueTable::FromTableBytes(std::vector<uint8_t> bytes) {
  // This has to come first, since bytes.back() below needs at least one byte.
  if (bytes.empty()) return Status::Corrupt("the table is empty");
  DISCOTEL_RETURN_IF_ERROR(
      store::archive::CheckTableImage(bytes, bytes.size(), bytes.back(), CatalogueFieldRule()));
  auto header = ParseTableHeader(bytes, bytes.size());
  if (!header.ok()) return header.status();
  CatalogueTable table;
  table.header_ = std::move(header).value();
  table.bytes_ = std::move(bytes);
  // The bytes have been moved into the table by now, so the reader below must use them there and
  // not through `bytes`.
  const std::vector<uint8_t>& data = table.bytes_;
  auto count =
      CountRecords(table.header_, data.size(), [&data](uint64_t offset, std::span<uint8_t> out, size_t* got) {
        *got = offset >= data.size() ? 0 : std::min<uint64_t>(out.size(), data.size() - offset);
        std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), *got, out.begin());
        return Status::Ok();
      });
  if (!count.ok()) return count.status();
  table.count_ = count.value();
  return table;
}

Result<CatalogueTable> CatalogueTable::FromArchiveBytes(std::span<const uint8_t> archive) {
  auto table = store::archive::ExplodeBytes(archive);
  if (!table.ok()) return table.status();
  return FromTableBytes(std::move(table).value());
}

int CatalogueTable::FieldIndex(std::string_view name) const {
  for (size_t f = 0; f < header_.fields.size(); ++f) {
    if (header_.fields[f].name == name) return static_cast<int>(f);
  }
  return -1;
}

// `f` must be a real index, so a -1 from FieldIndex has to be caught by the caller. The view
// points into the table's own bytes and is valid only while they are. NULs at the end are trimmed
// like blanks, so a field holding only padding gives empty text.
std::string_view CatalogueTable::Value(uint32_t i, int f) const {
  const Field& field = header_.fields[static_cast<size_t>(f)];
  std::span<const uint8_t> record = Record(i);
  std::string_view text(reinterpret_cast<const char*>(record.data()) + field.offset,
                        static_cast<size_t>(field.width));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (field.type == 'N') {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return text;
}

uint32_t CatalogueTable::CdCount() const {
  uint32_t cds = 0;
  for (uint32_t i = 0; i < count_; ++i) cds += Deleted(i) ? 0 : 1;
  return cds;
}

// A failure to read the file keeps its own status; only a failure of its content becomes Corrupt
// with the path in front.
Result<CatalogueTable> ReadCatalogue(facilities::FileSystem& fs, const std::string& path) {
  auto bytes = fs.ReadAll(path);
  if (!bytes.ok()) return bytes.status();
  auto table = CatalogueTable::FromArchiveBytes(bytes.value());
  if (!table.ok()) return Status::Corrupt(path + ": " + table.status().message());
  return table;
}

}  // namespace store::history
