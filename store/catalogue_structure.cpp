/*
 * Keeps one list of the catalogue's fields and derives both the check of a table's fields and the
 * structure table from it, so that the two agree. Both overloads of the check share a template
 * that stops at the first field missing or unfit; extra fields and a different order pass. The
 * structure table starts as the bytes of an empty table and gains a record for each field listed.
 */
#include "store/catalogue_structure.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "facilities/file_system.h"
#include "store/catalogue_names.h"
#include "store/format/dbf_format.h"

namespace store {

namespace {

constexpr Date kStructureDate{1993, 1, 1};

const IndexSpec kIndexes[] = {
    {kArtistIndex, kArtistKey}, {"CD_CAT", kCatalogField}, {"CD_TITLE", kTitleField},
    {"CD_TYPE", kTypeField},    {"CD_LABEL", kLabelField}, {"CD_REL", kReleaseField},
    {"CD_LEN", kLengthField},   {"CD_NUM", kCatalogField},
};

const FieldSpec kStructureFields[] = {
    {"FIELD_NAME", 'C', 10, 0},
    {"FIELD_TYPE", 'C', 1, 0},
    {"FIELD_LEN", 'N', 3, 0},
    {"FIELD_DEC", 'N', 3, 0},
};

}  // namespace

const std::vector<FieldSpec>& CatalogueFields() {
  // Built on the first call and kept from then on, so the reference returned stays valid. The 12
  // fields and two for each of the 50 slots make 112.
  static const std::vector<FieldSpec> fields = [] {
    std::vector<FieldSpec> f = {
        {kArtistField, 'C', 40, 0}, {kTitleField, 'C', 40, 0},    {kLabelField, 'C', 40, 0},
        {kTypeField, 'C', 20, 0},   {kCatalogField, 'N', 10, 0},  {kReleaseField, 'C', 4, 0},
        {kLengthField, 'N', 7, 2},  {kSongCountField, 'N', 2, 0}, {kDolbyField, 'C', 1, 0},
        {kFormatField, 'C', 3, 0},  {kPurchaseField, 'C', 8, 0},  {kPriceField, 'N', 5, 2},
    };
    for (int slot = 1; slot <= kSongSlots; ++slot) {
      f.push_back({SongField(slot), 'C', 40, 0});
      f.push_back({MinSecField(slot), 'N', 5, 2});
    }
    return f;
  }();
  return fields;
}

namespace {

template <typename F>
facilities::Status CheckFields(std::span<const F> fields) {
  // A structure table may spell a name in small letters; the table made
  // from it has it in capitals.
  std::unordered_map<std::string, const F*> by_name;
  // Of two names that differ only in case, emplace keeps the first. The map points into `fields`
  // and copies nothing.
  for (const F& f : fields) by_name.emplace(facilities::UpperCase(f.name), &f);
  for (const FieldSpec& want : CatalogueFields()) {
    auto at = by_name.find(want.name);
    if (at == by_name.end()) return facilities::Status::Corrupt("it has no field " + want.name);
    const F& found = *at->second;
    auto bad = [&](const std::string& why) {
      return facilities::Status::Corrupt("its field " + want.name + " " + why);
    };
    if (found.type != want.type) {
      return bad("has type " + std::string(1, found.type) + ", not " + std::string(1, want.type));
    }
    // A wider field passes, as it has room for all that the needed width holds.
    if (found.width < want.width) {
      return bad("is " + std::to_string(found.width) + " wide, narrower than the " +
                 std::to_string(want.width) + " it needs");
    }
    if (want.type == 'N' && found.decimals != want.decimals) {
      return bad("has " + std::to_string(found.decimals) + " decimals, not " + std::to_string(want.decimals));
    }
  }
  return facilities::Status::Ok();
}

}  // namespace

facilities::Status CheckCatalogueFields(std::span<const Field> fields) { return CheckFields(fields); }

facilities::Status CheckCatalogueFields(std::span<const FieldSpec> fields) { return CheckFields(fields); }

FieldRule CatalogueFieldRule() {
  return [](std::span<const Field> fields) { return CheckCatalogueFields(fields); };
}

std::span<const FieldSpec> StructureTableFields() { return kStructureFields; }

facilities::Result<std::vector<uint8_t>> StructureTableBytes() {
  auto bytes = EmptyTableBytes(kStructureFields, kStructureDate);
  if (!bytes.ok()) return bytes.status();
  std::vector<uint8_t>& out = bytes.value();
  const std::vector<FieldSpec>& fields = CatalogueFields();
  out.pop_back();  // the end-of-file byte goes after the records
  for (const FieldSpec& f : fields) {
    // Holds 18 characters and the terminating null. SONG7 gives the live flag, its name padded to
    // 10, C, then 40 and 0 each padded to 3. The widths are minimums: NO_OF_TRAK just fills its
    // 10, and a longer name would shift the columns after it.
    char record[1 + 10 + 1 + 3 + 3 + 1];
    std::snprintf(record, sizeof record, "%c%-10s%c%3d%3d", dbf::kLive, f.name.c_str(), f.type, f.width,
                  f.decimals);
    // The null is left out, so each record adds exactly 18 bytes.
    out.insert(out.end(), record, record + sizeof record - 1);
  }
  out.push_back(dbf::kEndOfFile);
  // The header was made for an empty table, so its count is set to the records added.
  PutRecordCount(out.data(), static_cast<uint32_t>(fields.size()));
  return bytes;
}

std::span<const IndexSpec> CatalogueIndexes() { return kIndexes; }

}  // namespace store
