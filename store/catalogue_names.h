// The names of the catalogue: its table and the files around it, its song
// slots and their fields.
#pragma once

#include <string>
#include <string_view>

namespace store {

// The table as it is opened ("CD") and its file.
inline constexpr char kCatalogue[] = "CD";
inline constexpr char kCatalogueFile[] = "CD.DBF";
// The catalogue between runs: CD.DBF compressed.
inline constexpr char kArchiveFile[] = "CD.CMP";
// The structure table a new CD.DBF is made from, and its file.
inline constexpr char kStructure[] = "FIELDS";
inline constexpr char kStructureFile[] = "FIELDS.DBF";
// The artist and title order, the index that record maintenance keeps and
// the last of the eight built; then its file.
inline constexpr char kArtistIndex[] = "CD_ART";
inline constexpr char kArtistIndexFile[] = "CD_ART.NTX";
inline constexpr char kArtistKey[] = "ARTIST + TITLE";
// The index a report builds for the order chosen, erased when it ends (by
// this name it is made as temp.NTX, and found in any case).
inline constexpr char kReportIndex[] = "temp";
inline constexpr char kReportIndexFile[] = "TEMP.NTX";
// The sorted copy of CD.DBF that replaces it when it is complete: the name
// it is written under (as cdbsort.DBF), and its file in any case.
inline constexpr char kSortedCopy[] = "cdbsort";
inline constexpr char kSortedCopyFile[] = "CDBSORT.DBF";

// The fields of a record before its song slots, in the table's order.
inline constexpr char kArtistField[] = "ARTIST";
inline constexpr char kTitleField[] = "TITLE";
inline constexpr char kLabelField[] = "LABEL";
inline constexpr char kTypeField[] = "TYPE";             // type of music
inline constexpr char kCatalogField[] = "CATALOG";       // catalog number
inline constexpr char kReleaseField[] = "RELEASE";       // release date, as text
inline constexpr char kLengthField[] = "LENGTH";         // total playing time
inline constexpr char kSongCountField[] = "NO_OF_TRAK";  // number of songs
inline constexpr char kDolbyField[] = "DOLBY";
inline constexpr char kFormatField[] = "FORMAT";      // AAD, ADD, DAD, DDD
inline constexpr char kPurchaseField[] = "PURCHASE";  // date of purchase, as text
inline constexpr char kPriceField[] = "PRICE";        // purchase price

// The song slots of a record: SONG1/MINSEC1 to SONG50/MINSEC50.
inline constexpr int kSongSlots = 50;
inline constexpr char kSongPrefix[] = "SONG";
inline constexpr char kSongTimePrefix[] = "MINSEC";

// The field names of song slot k: "SONG7", "MINSEC7".
std::string SongField(int k);
std::string MinSecField(int k);

// The slot of a song field ("SONG7", "MINSEC12" give 7 and 12), else 0.
int SongSlot(std::string_view name);

// How many song slots a NO_OF_TRAK value fills: its whole part, taken to
// 0..50 (a value another program wrote may lie outside).
int SongCount(double no_of_trak);

}  // namespace store
