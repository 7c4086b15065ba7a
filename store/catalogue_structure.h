// The catalogue table CD: its 112 fields, from which data/FIELDS.DBF (the
// structure table delivered with the program) is generated, and its eight
// index files with their keys.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/dbf_table.h"
#include "store/format/field.h"

namespace store {

// ARTIST, TITLE, LABEL, TYPE, CATALOG, RELEASE, LENGTH, NO_OF_TRAK, DOLBY,
// FORMAT, PURCHASE, PRICE, then SONG1, MINSEC1, ..., SONG50, MINSEC50.
const std::vector<FieldSpec>& CatalogueFields();

// The one rule for what is a catalogue, applied wherever a table comes in
// as one: the archive's expansion, every open of CD (the program's and the
// command line's), the table created from FIELDS.DBF and the check before
// shut-down packs CD.DBF. Every field of CatalogueFields must be there by
// name with its type; a character field at least as wide as listed, a
// numeric one at least as wide with the listed decimals, since narrower
// fields would cut what the forms take and refuse the numbers they allow.
// Other fields, and wider ones, are kept and carried along. Ok, or Corrupt
// naming the first field that does not do.
facilities::Status CheckCatalogueFields(std::span<const Field> fields);
// The same rule over fields as a structure table lists them.
facilities::Status CheckCatalogueFields(std::span<const FieldSpec> fields);
// The rule as the table store and the archive take it.
FieldRule CatalogueFieldRule();

// The fields of a structure table: FIELD_NAME C 10, FIELD_TYPE C 1,
// FIELD_LEN N 3, FIELD_DEC N 3.
std::span<const FieldSpec> StructureTableFields();

// The bytes of FIELDS.DBF: one record per catalogue field, with a fixed
// header date so that the file is the same on every build.
facilities::Result<std::vector<uint8_t>> StructureTableBytes();

// The eight index files of the catalogue in the order they are built; the
// program gives them to its table (DbfTable::SetIndexKeys) so that a
// damaged one is rebuilt from its key.
std::span<const IndexSpec> CatalogueIndexes();

}  // namespace store
