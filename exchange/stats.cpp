/*
 * Adds up CDs, songs, seconds and cents from the raw bytes of records and turns the sums into
 * aligned text or JSON. A live record is reduced to one small set of figures, which goes into the
 * total, into one type group and into one decade group, so either set of groups adds up to the
 * total. Start must succeed before Add, which reads through the field pointers that Start sets.
 * CountCatalogue drives the counter over an open table, and the text and JSON functions only
 * format what Counted returned.
 */
#include "exchange/stats.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "exchange/catalogue_text.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"
#include "store/format/dbf_format.h"
#include "store/format/trim.h"
#include "store/key_expression.h"

namespace exchange {

using facilities::Result;
using facilities::Status;

namespace {

constexpr char kNoType[] = "(none)";
constexpr char kNoDecade[] = "(unknown)";

// Inside FigureCounter the member of the same name hides this function, so calls there are written
// exchange::Add.
void Add(Figures& into, const Figures& cd) {
  into.cds += cd.cds;
  into.songs += cd.songs;
  into.seconds += cd.seconds;
  into.cents += cd.cents;
}

// Splits the absolute value, since % gives a negative remainder for negative cents: -1234 becomes
// "-$12.34", and 5 becomes "$0.05".
std::string MoneyText(int64_t cents) {
  std::string sign = cents < 0 ? "-" : "";
  int64_t magnitude = cents < 0 ? -cents : cents;
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction = "0" + fraction;
  return sign + "$" + std::to_string(magnitude / 100) + "." + fraction;
}

// Columns on the screen: one a character, whatever its UTF-8 length.
size_t Columns(const std::string& utf8) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so a two-byte letter adds
  // one.
  for (char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

// A table of rows of cells, the first row the heading; the first column
// left-aligned, the others right-aligned, two blanks between columns.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length; taking the maximum keeps a shorter row from cutting off widths
    // already found.
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Columns(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      // The first pass made the width at least that of the widest cell in the column, so this
      // unsigned subtraction cannot wrap.
      std::string pad(widths[i] - Columns(row[i]), ' ');
      if (i != 0) line += "  ";
      line += i == 0 ? row[i] + pad : pad + row[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

std::string GroupTable(const char* heading, const std::vector<FigureGroup>& groups) {
  std::vector<std::vector<std::string>> rows = {{heading, "CDs", "Songs", "Playing time", "Money spent"}};
  for (const FigureGroup& group : groups) {
    const Figures& f = group.figures;
    rows.push_back({group.name, std::to_string(f.cds), std::to_string(f.songs), PlayingTimeText(f.seconds),
                    MoneyText(f.cents)});
  }
  return AlignedTable(rows);
}

// The figures as members of `out`, after what it holds.
void AddFigures(nlohmann::ordered_json& out, const Figures& f) {
  out["cds"] = f.cds;
  out["songs"] = f.songs;
  // Hours and minutes are split from the same rounded minute count as in PlayingTimeText, so 3599
  // seconds give 1 and 0, while "seconds" stays exact.
  out["playing_time"] = {
      {"seconds", f.seconds}, {"hours", (f.seconds + 30) / 60 / 60}, {"minutes", (f.seconds + 30) / 60 % 60}};
  out["money_spent"] = static_cast<double>(f.cents) / 100;
}

nlohmann::ordered_json GroupsArray(const char* key, const std::vector<FigureGroup>& groups) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const FigureGroup& group : groups) {
    nlohmann::ordered_json item;
    // ordered_json keeps the order of insertion, so setting the name first puts it ahead of the
    // figures.
    item[key] = group.name;
    AddFigures(item, group.figures);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

std::string PlayingTimeText(int64_t seconds) {
  // Rounding comes before the split into hours, so 3570 seconds become 60 minutes and read "1 h 00
  // min", not "0 h 60 min".
  const int64_t minutes = (seconds + 30) / 60;
  std::string m = std::to_string(minutes % 60);
  if (m.size() < 2) m = "0" + m;
  return std::to_string(minutes / 60) + " h " + m + " min";
}

Status FigureCounter::Start(std::span<const store::Field> fields) {
  // The copy comes first because the lookups below store pointers into fields_; changing that
  // vector afterwards would leave them dangling.
  fields_.assign(fields.begin(), fields.end());
  auto named = [&](const std::string& name, const store::Field*& into) {
    for (const store::Field& field : fields_) {
      if (field.name == name) {
        into = &field;
        return Status::Ok();
      }
    }
    return Status::InvalidInput("the catalogue has no field " + name);
  };
  DISCOTEL_RETURN_IF_ERROR(named(store::kSongCountField, count_));
  DISCOTEL_RETURN_IF_ERROR(named(store::kPriceField, price_));
  DISCOTEL_RETURN_IF_ERROR(named(store::kTypeField, type_));
  DISCOTEL_RETURN_IF_ERROR(named(store::kReleaseField, release_));
  // Sized before the loop, since each lookup writes its pointer straight into an element; slot 1
  // is at index 0.
  times_.assign(store::kSongSlots, nullptr);
  for (int slot = 1; slot <= store::kSongSlots; ++slot) {
    DISCOTEL_RETURN_IF_ERROR(named(store::MinSecField(slot), times_[static_cast<size_t>(slot - 1)]));
  }
  return Status::Ok();
}

namespace {

// The view points into the record's own bytes, so it lasts no longer than they do, and the record
// must reach the field's offset plus its width.
std::string_view Bytes(std::span<const uint8_t> record, const store::Field& field) {
  return {reinterpret_cast<const char*>(record.data()) + field.offset, static_cast<size_t>(field.width)};
}

double Number(std::span<const uint8_t> record, const store::Field& field) {
  return store::ParseNumber(Bytes(record, field));
}

}  // namespace

void FigureCounter::Add(std::span<const uint8_t> record) {
  if (record[0] == store::dbf::kDeleted) return;
  Figures cd;
  cd.cds = 1;
  // Only the slots up to the song count are read; a time left in a later slot adds nothing.
  const int songs = store::SongCount(Number(record, *count_));
  cd.songs = static_cast<uint64_t>(songs);
  for (int slot = 1; slot <= songs; ++slot) {
    cd.seconds += records::SongSeconds(Number(record, *times_[static_cast<size_t>(slot - 1)]));
  }
  // Rounded, not truncated: 19.99 * 100 comes out slightly below 1999 in binary, and cutting it
  // off would lose a cent.
  cd.cents = std::llround(Number(record, *price_) * 100);
  exchange::Add(total_, cd);

  const std::string_view type_text = Bytes(record, *type_);
  // The key is the stored bytes without trailing blanks; the name for display is converted once,
  // when a type is first met.
  const std::string_view type_key = store::TrimRight(type_text);
  if (type_key.empty()) {
    exchange::Add(no_type_, cd);
  } else {
    auto group = types_.find(type_key);
    if (group == types_.end())
      group = types_.emplace(std::string(type_key), Group{FieldText(std::string(type_text)), {}}).first;
    exchange::Add(group->second.figures, cd);
  }

  const std::string_view year = Bytes(record, *release_);
  // isdigit needs a value in the range of unsigned char, and a stored byte above 127 can be
  // negative as a plain char.
  const bool dated = year.size() == 4 && std::all_of(year.begin(), year.end(), [](char ch) {
                       return std::isdigit(static_cast<unsigned char>(ch));
                     });
  if (!dated) {
    exchange::Add(no_decade_, cd);
  } else {
    // The first three digits are the key: "1994" gives "199" and the name "1990s".
    const std::string_view decade = year.substr(0, 3);
    auto group = decades_.find(decade);
    if (group == decades_.end())
      group = decades_.emplace(std::string(decade), Group{std::string(decade) + "0s", {}}).first;
    exchange::Add(group->second.figures, cd);
  }
}

// Copies the sums and changes nothing, so it may also be called between two calls of Add.
CatalogueFigures FigureCounter::Counted() const {
  // Groups in the order of their keys (CP437 text by character code), the
  // group without a key last.
  auto ordered = [](const std::map<std::string, Group, std::less<>>& groups, const char* rest_name,
                    const exchange::Figures& rest) {
    std::vector<FigureGroup> out;
    for (const auto& [key, group] : groups) out.push_back({group.name, group.figures});
    // The group for the rest is listed only when some CD fell into it.
    if (rest.cds != 0) out.push_back({rest_name, rest});
    return out;
  };
  CatalogueFigures figures;
  figures.total = total_;
  figures.by_type = ordered(types_, kNoType, no_type_);
  figures.by_decade = ordered(decades_, kNoDecade, no_decade_);
  return figures;
}

Result<CatalogueFigures> CountCatalogue(store::DbfTable& table) {
  FigureCounter counter;
  DISCOTEL_RETURN_IF_ERROR(counter.Start(table.fields()));
  // Each record's bytes as the table holds them.
  std::vector<uint8_t> record;
  for (uint32_t recno = 1; recno <= table.RecCount(); ++recno) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    // Deleted records are passed on as well, with their mark in byte 0, where the counter looks
    // for it and drops them.
    record.assign(1, table.IsDeleted() ? store::dbf::kDeleted : store::dbf::kBlank);
    for (size_t i = 0; i < table.fields().size(); ++i) {
      auto text = table.FieldText(i);
      if (!text.ok()) return text.status();
      // The buffer grows with blanks to the end of each field, so the text lands at the same
      // offset the counter reads from.
      const store::Field& field = table.fields()[i];
      if (record.size() < static_cast<size_t>(field.offset + field.width))
        record.resize(static_cast<size_t>(field.offset + field.width), ' ');
      std::copy(text->begin(), text->end(), record.begin() + field.offset);
    }
    counter.Add(record);
  }
  return counter.Counted();
}

std::string FiguresText(const CatalogueFigures& figures) {
  const Figures& t = figures.total;
  std::string text = AlignedTable({{"CDs", std::to_string(t.cds)},
                                   {"Songs", std::to_string(t.songs)},
                                   {"Playing time", PlayingTimeText(t.seconds)},
                                   {"Money spent", MoneyText(t.cents)}});
  text += "\n" + GroupTable("Type of music", figures.by_type);
  text += "\n" + GroupTable("Release decade", figures.by_decade);
  return text;
}

// dump throws on a string that is not valid UTF-8, so group names must be converted before they
// get here.
std::string FiguresJson(const CatalogueFigures& figures) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  AddFigures(out, figures.total);
  out["by_type"] = GroupsArray("type", figures.by_type);
  out["by_decade"] = GroupsArray("decade", figures.by_decade);
  return out.dump(2) + "\n";
}

}  // namespace exchange
