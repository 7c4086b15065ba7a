#!/usr/bin/env bash
# Every C++ source and header is laid out as .clang-format says: a change
# that is not formatted fails here, before anything is built.
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: $(git ls-files '*.cpp' '*.h' | wc -l) files as .clang-format lays them out"
