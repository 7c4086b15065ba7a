#!/usr/bin/env bash
# Builds the decoder's fuzz target with clang in build-fuzz and runs it for
# at most FUZZ_SECONDS (default 60). Seeds are a few valid streams.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDISCOTEL_FUZZ=ON -DDISCOTEL_TESTS=OFF >/dev/null
cmake --build build-fuzz --target explode_fuzzer -j "$(nproc)"
corpus=build-fuzz/explode_corpus
mkdir -p "$corpus"
# The first byte picks the piece size; the rest is the stream.
printf '\x07\x00\x04\x82\x24\x25\x8f\x80\x7f' > "$corpus/seed-aiai"
printf '\x01\x01\x06\x50\x5c\x3e\x9f\x8b\xef\x63\x36\x40\x19\xf0\x0f' > "$corpus/seed-hello"
printf '\x20\x01\x06\x62\x71\x00\xff\x41\x80\xf6\x41\xc0\x3f' > "$corpus/seed-runs"
build-fuzz/fuzz/explode_fuzzer -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$corpus" 2>&1 | tail -n 15
