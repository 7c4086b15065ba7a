// Figures about the catalogue: how many CDs and songs, how long they play,
// what they cost, in all and by type of music and by release decade.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "facilities/status.h"
#include "store/dbf_table.h"

namespace exchange {

struct Figures {
  uint64_t cds = 0;
  uint64_t songs = 0;   // NO_OF_TRAK, 0 to 50 a CD
  int64_t seconds = 0;  // the songs' times added up as the song-time total adds them
  int64_t cents = 0;    // PRICE
};

struct FigureGroup {
  std::string name;  // UTF-8: "ROCK", "1990s"; "(none)" or "(unknown)" for the rest
  Figures figures;
};

struct CatalogueFigures {
  Figures total;
  std::vector<FigureGroup> by_type;    // by TYPE as text, "(none)" last
  std::vector<FigureGroup> by_decade;  // by a four-digit RELEASE, "(unknown)" last
};

// The figures counted a record at a time, as the records come: from a
// table read as a stream, so that only the groups are held. Start is given
// the table's fields (the catalogue's own, checked before); Add each
// record's bytes, deletion mark first; deleted records count nothing.
class FigureCounter {
 public:
  FigureCounter() = default;
  // It points into its own copy of the fields.
  FigureCounter(const FigureCounter&) = delete;
  FigureCounter& operator=(const FigureCounter&) = delete;

  facilities::Status Start(std::span<const store::Field> fields);
  void Add(std::span<const uint8_t> record);
  CatalogueFigures Counted() const;

 private:
  struct Group {
    std::string name;
    exchange::Figures figures;
  };
  const store::Field* count_ = nullptr;
  const store::Field* price_ = nullptr;
  const store::Field* type_ = nullptr;
  const store::Field* release_ = nullptr;
  std::vector<store::Field> fields_;
  std::vector<const store::Field*> times_;  // MINSEC1, MINSEC2, ...
  exchange::Figures total_;
  std::map<std::string, Group, std::less<>> types_;
  std::map<std::string, Group, std::less<>> decades_;
  exchange::Figures no_type_;
  exchange::Figures no_decade_;
};

// The figures of the live records of the open table.
facilities::Result<CatalogueFigures> CountCatalogue(store::DbfTable& table);

// "1028 h 31 min": to the nearest minute.
std::string PlayingTimeText(int64_t seconds);

// The figures as aligned text tables, and as one JSON object.
std::string FiguresText(const CatalogueFigures& figures);
std::string FiguresJson(const CatalogueFigures& figures);

}  // namespace exchange
