/*
 * Writes catalogue records as CSV rows or JSON objects. ExportCatalogue gets the record numbers in
 * the wanted order, makes each record current and has an ExportWriter append it to a buffer, which
 * goes to the sink whenever it is large enough. The writer reads whatever record the table stands
 * on, so the caller must position the table before each Add. The song count of the record decides
 * which song columns carry values in either format.
 */
#include "exchange/export.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "exchange/catalogue_text.h"
#include "exchange/csv.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"

namespace exchange {

using facilities::Status;

namespace {

// The song count of the current record.
facilities::Result<int> CurrentSongCount(store::DbfTable& table, bool has_count) {
  // Without a count field the count is 0, so columns with a slot above 0 are left out or empty.
  if (!has_count) return 0;
  auto count = table.Get(store::kSongCountField);
  if (!count.ok()) return count.status();
  return store::SongCount(std::get<double>(*count));
}

Status AppendCsvRecord(store::DbfTable& table, const std::vector<Column>& columns, bool has_count,
                       std::string& out) {
  auto songs = CurrentSongCount(table, has_count);
  if (!songs.ok()) return songs.status();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i != 0) out += ',';
    const Column& column = columns[i];
    // The comma is already written, so a skipped song still takes its place and the row keeps as
    // many fields as the header.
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
  return Status::Ok();
}

nlohmann::ordered_json NumberJson(double value, int decimals) {
  // Below 9e15, which is under 2^53, a double holds every whole number exactly, so the value
  // becomes a JSON integer: 12, not 12.0.
  if (decimals == 0 && std::abs(value) < 9e15) return static_cast<int64_t>(std::llround(value));
  // The number as the field holds it (3.45, not 3.4500000000000002).
  const std::string text = NumberText(value, decimals);
  // Starts as the value itself, because from_chars leaves it alone when the text does not parse.
  double exact = value;
  std::from_chars(text.data(), text.data() + text.size(), exact);
  return exact;
}

// A time stored as minutes.seconds as JSON gives it: "time" as m:ss and
// "seconds" beside it, so that 1.30 reads as 1:30 and not as 1.3.
void PutTimeJson(double minsec, nlohmann::ordered_json& into) {
  const int64_t seconds = records::SongSeconds(minsec);
  // The sign is taken off before the division, else -90 seconds would leave a rest of -30; so it
  // gives "-1:30".
  const int64_t whole = seconds < 0 ? -seconds : seconds;
  const int64_t rest = whole % 60;
  into["time"] =
      (seconds < 0 ? "-" : "") + std::to_string(whole / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
  into["seconds"] = seconds;
}

Status AppendJsonRecord(store::DbfTable& table, const std::vector<Column>& columns, bool has_count,
                        bool first, std::string& out) {
  auto songs = CurrentSongCount(table, has_count);
  if (!songs.ok()) return songs.status();
  nlohmann::ordered_json cd = nlohmann::ordered_json::object();
  std::vector<nlohmann::ordered_json> slots(static_cast<size_t>(*songs), nlohmann::ordered_json::object());
  for (const Column& column : columns) {
    // This also keeps the index slot - 1 inside `slots`, which has one object per counted song.
    if (column.slot > *songs) continue;
    auto value = table.Get(column.field->name);
    if (!value.ok()) return value.status();
    // Numbers that belong to a song, and LENGTH, are times; other numbers go through NumberJson.
    if (column.field->type != 'C' && (column.slot != 0 || column.field->name == store::kLengthField)) {
      PutTimeJson(std::get<double>(*value),
                  column.slot == 0 ? cd[column.field->name] : slots[static_cast<size_t>(column.slot - 1)]);
      continue;
    }
    nlohmann::ordered_json item = column.field->type == 'C'
                                      ? nlohmann::ordered_json(FieldText(std::get<std::string>(*value)))
                                      : NumberJson(std::get<double>(*value), column.field->decimals);
    if (column.slot == 0) {
      cd[column.field->name] = std::move(item);
    } else {
      slots[static_cast<size_t>(column.slot - 1)]["title"] = std::move(item);
    }
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (auto& slot : slots) {
    // Title first, then the time, whichever order the table has them in.
    nlohmann::ordered_json song = nlohmann::ordered_json::object();
    song["title"] = slot.contains("title") ? slot["title"] : nlohmann::ordered_json("");
    if (!slot.contains("time")) PutTimeJson(0, slot);
    song["time"] = slot["time"];
    song["seconds"] = slot["seconds"];
    list.push_back(std::move(song));
  }
  cd["songs"] = std::move(list);
  // The separator goes before each record, so no comma is left dangling after the last.
  out += first ? "\n" : ",\n";
  // Compact, on one line, with UTF-8 left unescaped; the strict handler throws on text that is not
  // valid UTF-8.
  out += cd.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  return Status::Ok();
}

}  // namespace

ExportWriter::ExportWriter(store::DbfTable& table, ExportFormat format)
    : table_(table), format_(format), columns_(ExportColumns(table)) {
  for (const Column& column : columns_)
    has_count_ = has_count_ || column.field->name == store::kSongCountField;
}

void ExportWriter::Begin(std::string& out) {
  if (format_ == ExportFormat::kJson) {
    out += '[';
    return;
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (i != 0) out += ',';
    AppendCsvField(out, columns_[i].field->name);
  }
  out += "\r\n";
}

Status ExportWriter::Add(std::string& out) {
  const bool first = records_ == 0;
  ++records_;
  return format_ == ExportFormat::kCsv ? AppendCsvRecord(table_, columns_, has_count_, out)
                                       : AppendJsonRecord(table_, columns_, has_count_, first, out);
}

void ExportWriter::End(std::string& out) {
  // "[" and "]" meet directly when no record was added, which gives "[]".
  if (format_ == ExportFormat::kJson) out += records_ == 0 ? "]\n" : "\n]\n";
}

Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order, ExportFormat format,
                       const ExportSink& sink) {
  // The text gathered before it is handed on.
  constexpr size_t kPiece = size_t{1} << 20;
  auto records = store::RecordsInOrder(table, order);
  if (!records.ok()) return records.status();
  ExportWriter writer(table, format);
  std::string out;
  // The extra 64 KiB gives the record that crosses the limit room to finish, usually without a new
  // allocation.
  out.reserve(kPiece + (size_t{64} << 10));
  writer.Begin(out);
  for (uint32_t recno : *records) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    DISCOTEL_RETURN_IF_ERROR(writer.Add(out));
    // Tested after a whole record, so a piece never ends in the middle of one.
    if (out.size() >= kPiece) {
      DISCOTEL_RETURN_IF_ERROR(sink(out));
      out.clear();
    }
  }
  writer.End(out);
  // In CSV the last record may just have emptied the buffer; the sink is then not called with
  // nothing.
  return out.empty() ? Status::Ok() : sink(out);
}

Status ExportCatalogue(store::DbfTable& table, const store::ReportOrder& order, ExportFormat format,
                       std::string& out) {
  return ExportCatalogue(table, order, format, [&out](std::string_view text) {
    out += text;
    return Status::Ok();
  });
}

}  // namespace exchange
