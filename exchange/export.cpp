#include "exchange/export.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "exchange/catalogue_text.h"
#include "exchange/csv.h"
#include "store/catalogue_names.h"

namespace exchange {

using facilities::Status;

namespace {

// The song count of the current record.
facilities::Result<int> CurrentSongCount(store::DbfTable& table, bool has_count) {
  if (!has_count) return 0;
  auto count = table.Get(store::kSongCountField);
  if (!count.ok()) return count.status();
  return store::SongCount(std::get<double>(*count));
}

// The text gathered before it is handed on.
constexpr size_t kPiece = size_t{1} << 20;

// `out` handed on once it has grown to a piece.
Status HandOn(std::string& out, const ExportSink& sink) {
  if (out.size() < kPiece) return Status::Ok();
  Status s = sink(out);
  out.clear();
  return s;
}

Status WriteCsv(store::DbfTable& table, const std::vector<Column>& columns, const std::vector<uint32_t>& records,
                bool has_count, std::string& out, const ExportSink& sink) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) out += ',';
    AppendCsvField(out, columns[i].field->name);
  }
  out += "\r\n";
  for (uint32_t recno : records) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    auto songs = CurrentSongCount(table, has_count);
    if (!songs.ok()) return songs.status();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) out += ',';
      const Column& column = columns[i];
      if (column.slot > *songs) continue;
      auto value = table.Get(column.field->name);
      if (!value.ok()) return value.status();
      if (column.field->type == 'C') {
        AppendCsvField(out, FieldText(std::get<std::string>(*value)));
      } else {
        out += NumberText(std::get<double>(*value), column.field->decimals);
      }
    }
    out += "\r\n";
    DISCOTEL_RETURN_IF_ERROR(HandOn(out, sink));
  }
  return Status::Ok();
}

nlohmann::ordered_json NumberJson(double value, int decimals) {
  if (decimals == 0 && std::abs(value) < 9e15) return static_cast<int64_t>(std::llround(value));
  // The number as the field holds it (3.45, not 3.4500000000000002).
  const std::string text = NumberText(value, decimals);
  double exact = value;
  std::from_chars(text.data(), text.data() + text.size(), exact);
  return exact;
}

Status WriteJson(store::DbfTable& table, const std::vector<Column>& columns, const std::vector<uint32_t>& records,
                 bool has_count, std::string& out, const ExportSink& sink) {
  out += '[';
  bool first = true;
  for (uint32_t recno : records) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    auto songs = CurrentSongCount(table, has_count);
    if (!songs.ok()) return songs.status();
    nlohmann::ordered_json cd = nlohmann::ordered_json::object();
    std::vector<nlohmann::ordered_json> slots(static_cast<size_t>(*songs), nlohmann::ordered_json::object());
    for (const Column& column : columns) {
      if (column.slot > *songs) continue;
      auto value = table.Get(column.field->name);
      if (!value.ok()) return value.status();
      nlohmann::ordered_json item = column.field->type == 'C'
                                        ? nlohmann::ordered_json(FieldText(std::get<std::string>(*value)))
                                        : NumberJson(std::get<double>(*value), column.field->decimals);
      if (column.slot == 0) {
        cd[column.field->name] = std::move(item);
      } else {
        slots[static_cast<size_t>(column.slot - 1)][column.field->type == 'C' ? "title" : "time"] = std::move(item);
      }
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& slot : slots) {
      // Title first, then time, whichever order the table has them in.
      nlohmann::ordered_json song = nlohmann::ordered_json::object();
      song["title"] = slot.contains("title") ? slot["title"] : nlohmann::ordered_json("");
      song["time"] = slot.contains("time") ? slot["time"] : nlohmann::ordered_json(0);
      list.push_back(std::move(song));
    }
    cd["songs"] = std::move(list);
    out += first ? "\n" : ",\n";
    first = false;
    out += cd.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    DISCOTEL_RETURN_IF_ERROR(HandOn(out, sink));
  }
  out += first ? "]\n" : "\n]\n";
  return Status::Ok();
}

}  // namespace

Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order, ExportFormat format,
                       const ExportSink& sink) {
  auto records = store::RecordsInOrder(table, order);
  if (!records.ok()) return records.status();
  const std::vector<Column> columns = ExportColumns(table);
  bool has_count = false;
  for (const Column& column : columns) has_count = has_count || column.field->name == store::kSongCountField;
  std::string out;
  out.reserve(kPiece + (size_t{64} << 10));
  Status s = format == ExportFormat::kCsv ? WriteCsv(table, columns, *records, has_count, out, sink)
                                          : WriteJson(table, columns, *records, has_count, out, sink);
  if (s.ok() && !out.empty()) s = sink(out);
  return s;
}

Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order, ExportFormat format, std::string& out) {
  return ExportCatalogue(table, order, format, [&out](std::string_view text) {
    out += text;
    return Status::Ok();
  });
}

}  // namespace exchange
