#include "exchange/stats.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "exchange/catalogue_text.h"
#include "records/song_time.h"
#include "store/catalogue_names.h"
#include "store/format/trim.h"

namespace exchange {

using facilities::Result;
using facilities::Status;

namespace {

constexpr char kNoType[] = "(none)";
constexpr char kNoDecade[] = "(unknown)";

void Add(Figures& into, const Figures& cd) {
  into.cds += cd.cds;
  into.songs += cd.songs;
  into.seconds += cd.seconds;
  into.cents += cd.cents;
}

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
  for (char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

// A table of rows of cells, the first row the heading; the first column
// left-aligned, the others right-aligned, two blanks between columns.
std::string AlignedTable(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Columns(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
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
  out["playing_time"] = {{"seconds", f.seconds},
                         {"hours", (f.seconds + 30) / 60 / 60},
                         {"minutes", (f.seconds + 30) / 60 % 60}};
  out["money_spent"] = static_cast<double>(f.cents) / 100;
}

nlohmann::ordered_json GroupsArray(const char* key, const std::vector<FigureGroup>& groups) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const FigureGroup& group : groups) {
    nlohmann::ordered_json item;
    item[key] = group.name;
    AddFigures(item, group.figures);
    out.push_back(std::move(item));
  }
  return out;
}

// Groups in the order of their keys (CP437 text by character code), the
// group without a key last.
std::vector<FigureGroup> Ordered(const std::map<std::string, FigureGroup>& groups, const FigureGroup& rest) {
  std::vector<FigureGroup> out;
  for (const auto& [key, group] : groups) out.push_back(group);
  if (rest.figures.cds != 0) out.push_back(rest);
  return out;
}

}  // namespace

std::string PlayingTimeText(int64_t seconds) {
  const int64_t minutes = (seconds + 30) / 60;
  std::string m = std::to_string(minutes % 60);
  if (m.size() < 2) m = "0" + m;
  return std::to_string(minutes / 60) + " h " + m + " min";
}

Result<CatalogueFigures> CountCatalogue(store::DbfTable& table) {
  CatalogueFigures figures;
  std::map<std::string, FigureGroup> types;
  std::map<std::string, FigureGroup> decades;
  FigureGroup no_type{kNoType, {}};
  FigureGroup no_decade{kNoDecade, {}};
  std::vector<std::string> time_fields;
  for (int slot = 1; slot <= store::kSongSlots; ++slot) time_fields.push_back(store::MinSecField(slot));
  for (uint32_t recno = 1; recno <= table.RecCount(); ++recno) {
    DISCOTEL_RETURN_IF_ERROR(table.Goto(recno));
    if (table.IsDeleted()) continue;
    auto count = table.Get(store::kSongCountField);
    auto price = table.Get(store::kPriceField);
    auto type = table.Get(store::kTypeField);
    auto release = table.Get(store::kReleaseField);
    for (const auto* value : {&count, &price, &type, &release}) {
      if (!value->ok()) return value->status();
    }
    Figures cd;
    cd.cds = 1;
    const int songs = store::SongCount(std::get<double>(*count));
    cd.songs = static_cast<uint64_t>(songs);
    for (int slot = 1; slot <= songs; ++slot) {
      auto time = table.Get(time_fields[static_cast<size_t>(slot - 1)]);
      if (!time.ok()) return time.status();
      cd.seconds += records::SongSeconds(std::get<double>(*time));
    }
    cd.cents = std::llround(std::get<double>(*price) * 100);
    Add(figures.total, cd);

    const std::string& type_text = std::get<std::string>(*type);
    const std::string_view type_key = store::TrimRight(type_text);
    if (type_key.empty()) {
      Add(no_type.figures, cd);
    } else {
      FigureGroup& group = types[std::string(type_key)];
      if (group.name.empty()) group.name = FieldText(type_text);
      Add(group.figures, cd);
    }

    const std::string& year = std::get<std::string>(*release);
    const bool dated = year.size() == 4 && std::all_of(year.begin(), year.end(), [](char ch) {
                         return std::isdigit(static_cast<unsigned char>(ch));
                       });
    if (!dated) {
      Add(no_decade.figures, cd);
    } else {
      FigureGroup& group = decades[year.substr(0, 3)];
      if (group.name.empty()) group.name = year.substr(0, 3) + "0s";
      Add(group.figures, cd);
    }
  }
  figures.by_type = Ordered(types, no_type);
  figures.by_decade = Ordered(decades, no_decade);
  return figures;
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

std::string FiguresJson(const CatalogueFigures& figures) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  AddFigures(out, figures.total);
  out["by_type"] = GroupsArray("type", figures.by_type);
  out["by_decade"] = GroupsArray("decade", figures.by_decade);
  return out.dump(2) + "\n";
}

}  // namespace exchange
