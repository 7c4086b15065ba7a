// A plausibility check of a table file's image: its header's numbers
// (header length, record length, record count) and field descriptors must
// agree with each other and with the file's size. The archive format has no
// checksum, so this is what tells a damaged expansion from a table.
#pragma once

#include <cstdint>
#include <span>

#include "facilities/status.h"

namespace store::archive {

// `head` is the start of the file: at least its header (header length bytes)
// or the whole file when it is shorter; `size` is the file's size and
// `last_byte` its last byte (the optional end-of-file byte 0x1A). Ok, or
// Corrupt naming the first number that does not fit.
facilities::Status CheckTableImage(std::span<const uint8_t> head, uint64_t size, uint8_t last_byte);

// The most of a file CheckTableImage needs to see.
constexpr uint64_t kTableHeadNeeded = 65536;

}  // namespace store::archive
