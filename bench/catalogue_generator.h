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

}  // namespace bench
