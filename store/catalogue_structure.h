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
