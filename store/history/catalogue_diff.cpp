/*
 * Compares two catalogue tables by indexing the old one's records in a HashIndex and probing it
 * with each new record, once by whole record and once by name key. Both passes share the taken
 * flags, so a record paired in the first is skipped in the second and no record is paired twice. A
 * hash only proposes candidates; the keys themselves are compared before a pair is made.
 * RecordView supplies keys that compare across both tables, from raw bytes when the layouts agree
 * and from field values when they do not. What no pass has taken becomes the removed and added
 * lists, sorted at the end.
 */
#include "store/history/catalogue_diff.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace store::history {
namespace {

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb93fe53b1a85ULL;
  h ^= h >> 33;
  return h;
}

// Eight bytes at a step, then a final mix: fast enough that the hashes of
// 100,000 records of 2,431 bytes take a few milliseconds.
uint64_t HashBytes(const uint8_t* p, size_t n, uint64_t h = 0x9E3779B97F4A7C15ULL) {
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ (w * 0x87c37b91114253d5ULL)) * 0x4cf5ad432745937fULL;
    h = (h << 31) | (h >> 33);
    p += 8;
    n -= 8;
  }
  // Fewer than eight bytes are left here, so on a little-endian host the tail leaves the top byte
  // zero and the count goes there. With 3 bytes left, they fill the low 24 bits and the 3 is mixed
  // in at bit 56, so endings that differ only by trailing NULs still give different input to Mix.
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  return Mix(h ^ tail ^ (n << 56));
}

// The fields of both tables by name: the old table's order, then the new
// one's own. Index -1 where a table has no such field.
struct FieldPair {
  std::string name;
  int old_field = -1;
  int new_field = -1;
};

// Two passes give the union without repeats: the second adds a field of the new table only when
// the old one lacks it. The order matters to the result, as the changed fields of a CD are listed
// in it.
std::vector<FieldPair> PairFields(const CatalogueTable& a, const CatalogueTable& b) {
  std::vector<FieldPair> pairs;
  for (size_t f = 0; f < a.header().fields.size(); ++f) {
    const std::string& name = a.header().fields[f].name;
    pairs.push_back({name, static_cast<int>(f), b.FieldIndex(name)});
  }
  for (size_t f = 0; f < b.header().fields.size(); ++f) {
    const std::string& name = b.header().fields[f].name;
    if (a.FieldIndex(name) < 0) pairs.push_back({name, -1, static_cast<int>(f)});
  }
  return pairs;
}

// Fields are compared position by position, so the same fields in another order count as another
// layout and are then compared by value. Offsets must agree too, since equal layouts let whole
// records be compared as bytes.
bool SameLayout(const CatalogueTable& a, const CatalogueTable& b) {
  const auto& fa = a.header().fields;
  const auto& fb = b.header().fields;
  if (fa.size() != fb.size() || a.header().record_length != b.header().record_length) return false;
  for (size_t f = 0; f < fa.size(); ++f) {
    if (fa[f].name != fb[f].name || fa[f].type != fb[f].type || fa[f].width != fb[f].width ||
        fa[f].offset != fb[f].offset) {
      return false;
    }
  }
  return true;
}

// A record as compared: its bytes after the deleted flag when both tables
// have one layout; otherwise every field's trimmed value by name.
class RecordView {
 public:
  RecordView(const CatalogueTable& table, const std::vector<FieldPair>& pairs, bool old_side, bool raw)
      : table_(table), pairs_(pairs), old_side_(old_side), raw_(raw) {}

  // The view returned points either into the table or into `scratch`, so it holds only until
  // `scratch` is used again. Two keys that are needed at once must be given two different strings.
  std::string_view Key(uint32_t i, std::string& scratch) const {
    std::span<const uint8_t> record = table_.Record(i);
    if (raw_) return {reinterpret_cast<const char*>(record.data()) + 1, record.size() - 1};
    scratch.clear();
    for (const FieldPair& pair : pairs_) {
      int f = old_side_ ? pair.old_field : pair.new_field;
      // A field this table lacks adds nothing but its separator, so it compares equal to a blank
      // field in the other table. The separator keeps the values apart: without it "AB" and "C"
      // would give the same key as "A" and "BC".
      if (f >= 0) scratch += table_.Value(i, f);
      scratch += '\x1f';
    }
    return scratch;
  }
  std::string_view Value(uint32_t i, const FieldPair& pair) const {
    int f = old_side_ ? pair.old_field : pair.new_field;
    return f >= 0 ? table_.Value(i, f) : std::string_view();
  }

 private:
  const CatalogueTable& table_;
  const std::vector<FieldPair>& pairs_;
  bool old_side_;
  bool raw_;
};

CdName NameOf(const CatalogueTable& table, uint32_t i) {
  CdName name;
  name.record = i;
  auto take = [&](const char* field) {
    int f = table.FieldIndex(field);
    return f >= 0 ? std::string(table.Value(i, f)) : std::string();
  };
  name.catalog = take("CATALOG");
  name.artist = take("ARTIST");
  name.title = take("TITLE");
  return name;
}

// Reads the number at the start of the text; text that is empty or does not start with a number
// counts as 0 and so sorts among the zeros.
double CatalogNumber(const std::string& text) {
  double value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  return err == std::errc() ? value : 0;
}

// Catalog numbers are compared as numbers, so 5 comes before 11, which plain text order would
// reverse. The record index breaks the last tie, which gives identical CDs a fixed order although
// std::sort is not stable.
bool NameOrder(const CdName& a, const CdName& b) {
  double ca = CatalogNumber(a.catalog), cb = CatalogNumber(b.catalog);
  if (ca != cb) return ca < cb;
  if (a.artist != b.artist) return a.artist < b.artist;
  if (a.title != b.title) return a.title < b.title;
  return a.record < b.record;
}

constexpr uint32_t kNone = UINT32_MAX;

// Buckets of record indices by a 64-bit hash: the heads in a map, the rest
// chained through `next`, in record order.
class HashIndex {
 public:
  explicit HashIndex(size_t n) : next_(n, kNone) { heads_.reserve(n); }
  // Indices must be below the `n` given to the constructor, and an index may be added once only,
  // as it has a single slot in `next_`. Appending at `last` keeps a chain in the order of adding,
  // so duplicates are offered lowest record first.
  void Add(uint64_t hash, uint32_t i) {
    auto [it, fresh] = heads_.try_emplace(hash, Chain{i, i});
    if (!fresh) {
      next_[it->second.last] = i;
      it->second.last = i;
    }
  }
  // The chain holds records of equal hash, not of equal content, so the caller has to compare the
  // keys as it walks.
  uint32_t First(uint64_t hash) const {
    auto it = heads_.find(hash);
    return it == heads_.end() ? kNone : it->second.first;
  }
  uint32_t Next(uint32_t i) const { return next_[i]; }

 private:
  struct Chain {
    uint32_t first, last;
  };
  std::unordered_map<uint64_t, Chain> heads_;
  std::vector<uint32_t> next_;
};

}  // namespace

CatalogueDiff DiffCatalogues(const CatalogueTable& old_table, const CatalogueTable& new_table) {
  CatalogueDiff diff;
  std::vector<FieldPair> pairs = PairFields(old_table, new_table);
  bool raw = SameLayout(old_table, new_table);
  RecordView old_view(old_table, pairs, true, raw);
  RecordView new_view(new_table, pairs, false, raw);
  std::string scratch, other;

  // Whole records.
  uint32_t old_count = old_table.count(), new_count = new_table.count();
  std::vector<uint8_t> old_taken(old_count, 0), new_taken(new_count, 0);
  HashIndex whole(old_count);
  for (uint32_t i = 0; i < old_count; ++i) {
    if (old_table.Deleted(i)) continue;
    std::string_view key = old_view.Key(i, scratch);
    whole.Add(HashBytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()), i);
  }
  for (uint32_t j = 0; j < new_count; ++j) {
    if (new_table.Deleted(j)) continue;
    std::string_view key = new_view.Key(j, scratch);
    for (uint32_t i = whole.First(HashBytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
         i != kNone; i = whole.Next(i)) {
      // The old record's key is built in `other`, because `key` may still point into `scratch`.
      // Skipping taken records is what pairs duplicates one to one.
      if (old_taken[i] || old_view.Key(i, other) != key) continue;
      old_taken[i] = new_taken[j] = 1;
      ++diff.unchanged;
      break;
    }
  }

  // Catalog number, artist and title, among those left.
  int old_fields[3] = {old_table.FieldIndex("CATALOG"), old_table.FieldIndex("ARTIST"),
                       old_table.FieldIndex("TITLE")};
  int new_fields[3] = {new_table.FieldIndex("CATALOG"), new_table.FieldIndex("ARTIST"),
                       new_table.FieldIndex("TITLE")};
  auto name_key = [](const CatalogueTable& table, const int* fields, uint32_t i, std::string& out) {
    out.clear();
    for (int k = 0; k < 3; ++k) {
      if (fields[k] >= 0) out += table.Value(i, fields[k]);
      out += '\x1f';
    }
    return std::string_view(out);
  };
  HashIndex named(old_count);
  for (uint32_t i = 0; i < old_count; ++i) {
    // Only what the first pass left is indexed, so a CD found unchanged can't also be reported as
    // changed.
    if (old_taken[i] || old_table.Deleted(i)) continue;
    std::string_view key = name_key(old_table, old_fields, i, scratch);
    named.Add(HashBytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()), i);
  }
  for (uint32_t j = 0; j < new_count; ++j) {
    if (new_taken[j] || new_table.Deleted(j)) continue;
    std::string key(name_key(new_table, new_fields, j, scratch));
    for (uint32_t i = named.First(HashBytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
         i != kNone; i = named.Next(i)) {
      if (old_taken[i] || name_key(old_table, old_fields, i, other) != key) continue;
      old_taken[i] = new_taken[j] = 1;
      ChangedCd changed{NameOf(old_table, i), NameOf(new_table, j), {}};
      for (const FieldPair& pair : pairs) {
        // Values are compared by field name, so a field that only one table has is listed only
        // when it is not blank there.
        std::string_view was = old_view.Value(i, pair), is = new_view.Value(j, pair);
        if (was != is) changed.fields.push_back({pair.name, std::string(was), std::string(is)});
      }
      diff.changed.push_back(std::move(changed));
      break;
    }
  }

  for (uint32_t i = 0; i < old_count; ++i) {
    if (!old_taken[i] && !old_table.Deleted(i)) diff.removed.push_back(NameOf(old_table, i));
  }
  for (uint32_t j = 0; j < new_count; ++j) {
    if (!new_taken[j] && !new_table.Deleted(j)) diff.added.push_back(NameOf(new_table, j));
  }
  std::sort(diff.removed.begin(), diff.removed.end(), NameOrder);
  std::sort(diff.added.begin(), diff.added.end(), NameOrder);
  // The old and new names of a pair hold the same three texts, so sorting by the new one differs
  // from sorting by the old only where the record index decides.
  std::sort(diff.changed.begin(), diff.changed.end(),
            [](const ChangedCd& a, const ChangedCd& b) { return NameOrder(a.new_cd, b.new_cd); });
  return diff;
}

}  // namespace store::history
