#!/bin/bash
# Builds the program (Release) and the pty driver in build-bench, then times
# start-up and shut-down for 1,000, 10,000 and 100,000 CDs beside gzip -6, pigz -6 and
# gunzip. Options go to the driver: --sizes 1000,10000 --runs 5 --work DIR.
#   bench/shell_bench.sh
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${DISCOTEL_BENCH_BUILD:-$source_dir/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDISCOTEL_BENCH=ON -DDISCOTEL_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target discotel shell_bench -j"$(nproc)" >/dev/null
exec "$build/bench/shell_bench" "$build/discotel" "$@"
