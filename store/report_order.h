// The ten orders of the catalogue reports, by which an export may also list
// the CDs, and the table's own record order, the export's default: the
// index key a report builds for each, and the record numbers of a table in
// one of them, sorted in memory as that index orders them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "facilities/status.h"
#include "store/dbf_table.h"

namespace store {

struct ReportOrder {
  std::string_view name;       // on the command line: "artist", "songs"
  std::string_view entry;      // as the order pick list shows it: "Artist"
  std::string_view key;        // what it orders by, for --help
  std::string_view index_key;  // the key of the index a report builds: "ARTIST + TITLE"
};

// Artist, Title, Type of Music, Catalog Number, Release Date, Number of
// Songs, Date of Purchase, Purchase Price, Format, CD Label.
std::span<const ReportOrder> ReportOrders();

// The table's own order, by record number, which no report offers ("record";
// no index key).
const ReportOrder& RecordOrder();

// The order named `name` ("songs", "record") or shown as `name` ("Number
// of Songs"), in any letter case.
const ReportOrder* FindReportOrder(std::string_view name);

// The live records of the open table (those not marked deleted) in
// `order`: the record order as it stands; text keys by character code at full width, the catalog number
// and the price by value, the song count as right-aligned text, ties in
// record order. InvalidInput when the table lacks a field of the key.
facilities::Result<std::vector<uint32_t>> RecordsInOrder(DbfTable& table, const ReportOrder& order);

}  // namespace store
