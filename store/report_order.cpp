/*
 * Lists a table's live records in one of the ten report orders or in record order, without
 * building an index. kOrders describes each report order twice: as the key expression for an
 * index, and as the parts that RecordsInOrder reads field by field. RecordsInOrder collects one
 * key per live record, sorts positions in that list and turns them back into record numbers.
 * FindReportOrder supplies the order for a given name.
 */
#include "store/report_order.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "facilities/file_system.h"
#include "store/catalogue_names.h"

namespace store {

using facilities::Result;
using facilities::Status;

namespace {

// The order's key parts, each a field and how it counts.
enum class Part { kText, kNumber, kNumberAsText };

struct KeyPart {
  std::string_view field;
  Part part;
};

struct OrderKey {
  ReportOrder order;
  std::array<KeyPart, 2> parts;
  // An order of one part leaves the second KeyPart with an empty field name, so loops must stop at
  // count and not at parts.size().
  size_t count;
};

// index_key and parts must be changed together: a report's index follows the first and
// RecordsInOrder the second. STR(NO_OF_TRAK) + ARTIST, for one, is kNumberAsText followed by
// kText.
constexpr std::array<OrderKey, 10> kOrders = {{
    {{"artist", "Artist", "ARTIST, then TITLE", kArtistKey},
     {{{kArtistField, Part::kText}, {kTitleField, Part::kText}}},
     2},
    {{"title", "Title", "TITLE", "TITLE"}, {{{kTitleField, Part::kText}}}, 1},
    {{"type", "Type of Music", "TYPE", "TYPE"}, {{{kTypeField, Part::kText}}}, 1},
    {{"catalog", "Catalog Number", "CATALOG, by value", "CATALOG"}, {{{kCatalogField, Part::kNumber}}}, 1},
    {{"release", "Release Date", "RELEASE", "RELEASE"}, {{{kReleaseField, Part::kText}}}, 1},
    {{"songs", "Number of Songs", "NO_OF_TRAK as right-aligned text, then ARTIST",
      "STR(NO_OF_TRAK) + ARTIST"},
     {{{kSongCountField, Part::kNumberAsText}, {kArtistField, Part::kText}}},
     2},
    {{"purchase", "Date of Purchase", "PURCHASE, as text", "PURCHASE"}, {{{kPurchaseField, Part::kText}}}, 1},
    {{"price", "Purchase Price", "PRICE, by value", "PRICE"}, {{{kPriceField, Part::kNumber}}}, 1},
    {{"format", "Format", "FORMAT, then ARTIST", "FORMAT + ARTIST"},
     {{{kFormatField, Part::kText}, {kArtistField, Part::kText}}},
     2},
    {{"label", "CD Label", "LABEL, then ARTIST", "LABEL + ARTIST"},
     {{{kLabelField, Part::kText}, {kArtistField, Part::kText}}},
     2},
}};

// The orders lie inside OrderKey entries, so they are copied out into an array that a span can
// cover. It is static, so the span and the pointers from FindReportOrder stay valid.
const std::array<ReportOrder, 10>& Orders() {
  static const std::array<ReportOrder, 10> orders = [] {
    std::array<ReportOrder, 10> out;
    for (size_t i = 0; i < kOrders.size(); ++i) out[i] = kOrders[i].order;
    return out;
  }();
  return orders;
}

const OrderKey& KeyOf(const ReportOrder& order) {
  for (const OrderKey& key : kOrders) {
    if (key.order.name == order.name) return key;
  }
  return kOrders[0];
}

const Field* FieldNamed(const DbfTable& table, std::string_view name) {
  for (const Field& f : table.fields()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace

std::span<const ReportOrder> ReportOrders() { return Orders(); }

const ReportOrder& RecordOrder() {
  static constexpr ReportOrder kRecordOrder{"record", "Record Number", "the table's own record order", ""};
  return kRecordOrder;
}

const ReportOrder* FindReportOrder(std::string_view name) {
  const std::string wanted = facilities::UpperCase(name);
  const ReportOrder& record = RecordOrder();
  if (facilities::UpperCase(record.name) == wanted || facilities::UpperCase(record.entry) == wanted)
    return &record;
  for (const ReportOrder& order : Orders()) {
    if (facilities::UpperCase(order.name) == wanted || facilities::UpperCase(order.entry) == wanted)
      return &order;
  }
  return nullptr;
}

Result<std::vector<uint32_t>> RecordsInOrder(DbfTable& table, const ReportOrder& order) {
  // Record order has no entry in kOrders, so it must be handled before KeyOf, which would answer
  // with the artist order.
  if (order.name == RecordOrder().name) {
    std::vector<uint32_t> records;
    for (uint32_t recno = 1; recno <= table.RecCount(); ++recno) {
      // Goto moves the table's current record, and it is not put back at the end.
      DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
      if (!table.IsDeleted()) records.push_back(recno);
    }
    return records;
  }
  const OrderKey& key = KeyOf(order);
  std::vector<const Field*> fields;
  for (size_t i = 0; i < key.count; ++i) {
    const Field* f = FieldNamed(table, key.parts[i].field);
    if (f == nullptr)
      return Status::InvalidInput(table.file_name() + " has no field " + std::string(key.parts[i].field));
    fields.push_back(f);
  }
  // kNumber must be the only part of its order: a numeric sort uses the first part alone, and as a
  // second part it would reach the text branch, where std::get throws on a double.
  const bool numeric = key.parts[0].part == Part::kNumber;
  std::vector<uint32_t> records;
  std::vector<std::string> text_keys;
  std::vector<double> number_keys;
  for (uint32_t recno = 1; recno <= table.RecCount(); ++recno) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    if (table.IsDeleted()) continue;
    records.push_back(recno);
    if (numeric) {
      auto value = table.Get(fields[0]->name);
      if (!value.ok()) return value.status();
      number_keys.push_back(std::get<double>(*value));
      continue;
    }
    std::string text;
    for (size_t i = 0; i < key.count; ++i) {
      auto value = table.Get(fields[i]->name);
      if (!value.ok()) return value.status();
      if (key.parts[i].part == Part::kNumberAsText) {
        auto digits = FormatNumber(std::get<double>(*value), fields[i]->width, fields[i]->decimals);
        // A value too wide for its field cannot have come from it; it sorts last.
        text += digits.ok() ? *digits : std::string(static_cast<size_t>(fields[i]->width), '\xFF');
      } else {
        text += std::get<std::string>(*value);
      }
    }
    text_keys.push_back(std::move(text));
  }
  // Positions are sorted and the keys stay where they are. Records 1, 3, 4 with keys 9, 5, 9 give
  // places 1, 0, 2 and so records 3, 1, 4; the stable sort keeps 1 before 4.
  std::vector<size_t> places(records.size());
  std::iota(places.begin(), places.end(), size_t{0});
  if (numeric) {
    std::stable_sort(places.begin(), places.end(),
                     [&](size_t a, size_t b) { return number_keys[a] < number_keys[b]; });
  } else {
    // std::string compares as unsigned bytes, so by CP437 code.
    std::stable_sort(places.begin(), places.end(),
                     [&](size_t a, size_t b) { return text_keys[a] < text_keys[b]; });
  }
  std::vector<uint32_t> ordered;
  ordered.reserve(records.size());
  for (size_t place : places) ordered.push_back(records[place]);
  return ordered;
}

}  // namespace store
