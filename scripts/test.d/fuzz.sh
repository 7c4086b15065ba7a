#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for at most
# FUZZ_SECONDS (default 60): the decoder, the table header parser and the
# index file reader. Seeds are a few valid inputs of each.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDISCOTEL_FUZZ=ON -DDISCOTEL_TESTS=OFF >/dev/null
cmake --build build-fuzz --target explode_fuzzer table_header_fuzzer index_file_fuzzer -j "$(nproc)"

run() {  # name max_len
  echo "-- $1"
  build-fuzz/fuzz/"$1" -max_total_time="$seconds" -max_len="$2" -print_final_stats=1 "build-fuzz/$1.corpus" 2>&1 |
    tail -n 15
}

corpus=build-fuzz/explode_fuzzer.corpus
mkdir -p "$corpus"
# The first byte picks the piece size; the rest is the stream.
printf '\x07\x00\x04\x82\x24\x25\x8f\x80\x7f' > "$corpus/seed-aiai"
printf '\x01\x01\x06\x50\x5c\x3e\x9f\x8b\xef\x63\x36\x40\x19\xf0\x0f' > "$corpus/seed-hello"
printf '\x20\x01\x06\x62\x71\x00\xff\x41\x80\xf6\x41\xc0\x3f' > "$corpus/seed-runs"
run explode_fuzzer 4096

# A table of two fields (C 3, N 2) and two records, one marked deleted; the
# same with a count of 0, and cut inside its second record.
corpus=build-fuzz/table_header_fuzzer.corpus
mkdir -p "$corpus"
z20='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
z14='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
fields="ART\x00\x00\x00\x00\x00\x00\x00\x00C\x00\x00\x00\x00\x03\x00${z14}N\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00N\x00\x00\x00\x00\x02\x00${z14}\x0d"
records=' ABC 1*XYZ 2\x1a'
printf "\x03\x7c\x05\x11\x02\x00\x00\x00\x61\x00\x06\x00${z20}${fields}${records}" > "$corpus/seed-two"
printf "\x03\x7c\x05\x11\x00\x00\x00\x00\x61\x00\x06\x00${z20}${fields}${records}" > "$corpus/seed-count-low"
printf "\x03\x7c\x05\x11\x02\x00\x00\x00\x61\x00\x06\x00${z20}${fields} ABC 1*X" > "$corpus/seed-cut"
run table_header_fuzzer 4096

# An index on a key of 3 characters over a table of 2 records; the first
# byte is the table's record count, the second asks for the checksum to be
# put right.
corpus=build-fuzz/index_file_fuzzer.corpus
mkdir -p "$corpus"
printf '\x02\x01DTLINDEX\x01\x00C\x00\x03\x00\x03\x00\x02\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00ART\x01\x00\x00\x00ABC\x02\x00\x00\x00XYZ' \
  > "$corpus/seed-two"
run index_file_fuzzer 4096
