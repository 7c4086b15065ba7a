// A generator of realistic catalogue tables for benchmarks and large tests:
// the bytes of a valid CD.DBF (112 fields, 2431-byte records) holding N CDs
// of upper-case text, 8 to 20 songs each, the other song slots blank.
//
// The same seed always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// The size of the table file GenerateCatalogue(cd_count) returns.
size_t CatalogueSize(size_t cd_count);

// A DBF image with `cd_count` records, ended by the end-of-file byte.
std::vector<uint8_t> GenerateCatalogue(size_t cd_count, uint64_t seed = 1);

// GenerateCatalogue numbers its CDs 1..N in record order. This gives every
// CD of such an image a catalog number drawn from 1..N instead: out of
// order, some repeated and some missing, as numbers given by hand are.
void ScrambleCatalogNumbers(std::vector<uint8_t>& image, uint64_t seed = 2);

}  // namespace bench
