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
    {kArtistIndex, kArtistKey}, {"CD_CAT", "CATALOG"}, {"CD_TITLE", "TITLE"},
    {"CD_TYPE", "TYPE"},          {"CD_LABEL", "LABEL"}, {"CD_REL", "RELEASE"},
    {"CD_LEN", "LENGTH"},         {"CD_NUM", "CATALOG"},
};

const FieldSpec kStructureFields[] = {
    {"FIELD_NAME", 'C', 10, 0},
    {"FIELD_TYPE", 'C', 1, 0},
    {"FIELD_LEN", 'N', 3, 0},
    {"FIELD_DEC", 'N', 3, 0},
};

}  // namespace

const std::vector<FieldSpec>& CatalogueFields() {
  static const std::vector<FieldSpec> fields = [] {
    std::vector<FieldSpec> f = {
        {"ARTIST", 'C', 40, 0},  {"TITLE", 'C', 40, 0},     {"LABEL", 'C', 40, 0},
        {"TYPE", 'C', 20, 0},    {"CATALOG", 'N', 10, 0},   {"RELEASE", 'C', 4, 0},
        {"LENGTH", 'N', 7, 2},   {"NO_OF_TRAK", 'N', 2, 0}, {"DOLBY", 'C', 1, 0},
        {"FORMAT", 'C', 3, 0},   {"PURCHASE", 'C', 8, 0},   {"PRICE", 'N', 5, 2},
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
    if (found.width < want.width) {
      return bad("is " + std::to_string(found.width) + " wide, narrower than the " + std::to_string(want.width) +
                 " it needs");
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
    char record[1 + 10 + 1 + 3 + 3 + 1];
    std::snprintf(record, sizeof record, "%c%-10s%c%3d%3d", dbf::kLive, f.name.c_str(), f.type, f.width,
                  f.decimals);
    out.insert(out.end(), record, record + sizeof record - 1);
  }
  out.push_back(dbf::kEndOfFile);
  PutRecordCount(out.data(), static_cast<uint32_t>(fields.size()));
  return bytes;
}

std::span<const IndexSpec> CatalogueIndexes() { return kIndexes; }

}  // namespace store
