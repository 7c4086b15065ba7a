// CRC-32C (Castagnoli), the checksum the manifest keeps of every archive.
//
// Chosen over SHA-256 for its speed: it has to run over the whole archive
// at every shut-down (about 60 MB for 100,000 CDs), and the point is to
// catch bit flips and torn writes, not an adversary. The processor's crc32
// instruction is used where there is one, a table eight bytes at a time
// elsewhere; both give the same value.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "facilities/file_system.h"
#include "facilities/status.h"

namespace store::history {

// The checksum of `bytes` following `crc`, the checksum of what came
// before them (0 at the start): Crc32c(b, Crc32c(a)) == Crc32c(a + b).
uint32_t Crc32c(std::span<const uint8_t> bytes, uint32_t crc = 0);
// The same through the table alone, for the tests to hold the two alike.
uint32_t Crc32cPortable(std::span<const uint8_t> bytes, uint32_t crc = 0);

// The checksum of the whole file `name`, and its size in *size.
facilities::Result<uint32_t> FileCrc32c(facilities::FileSystem& fs, const std::string& name,
                                        uint64_t* size = nullptr);

}  // namespace store::history
