#!/usr/bin/env bash
# The libraries that one feature needs are loaded by that feature alone, as
# the loader itself tells (LD_DEBUG=files): --version, stats, find and an
# export to CSV load none of libcurl, libdiscid and libxlsxwriter; an xlsx
# export loads libxlsxwriter and writes the spreadsheet; a lookup loads
# libdiscid for the disc ID and libcurl for the request, which fails on a
# port of 127.0.0.1 where nothing listens, as it says. A library that
# cannot be opened fails its feature with status 2 and a message naming the
# package to install, and the failed export leaves no file.
# Arguments: the discotel program, the source folder.
set -u
program=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
cp "$source_dir/data/FIELDS.DBF" .
printf 'ARTIST,TITLE\nABBA,GOLD\n' >new.csv
"$program" import new.csv >/dev/null || e2e_fail "the import failed"
export DISCOTEL_MUSICBRAINZ=http://127.0.0.1:1/ws/2
toc=1+6+95462+150+15363+32314+46592+63414+80489  # one word: the table splits at blanks

# command line | exit status | the feature libraries it loads
table=$(cat <<TABLE
--version|0|
stats|0|
find abba|0|
export -o cds.csv|0|
export --format xlsx -o cds.xlsx|0|libxlsxwriter.so.4
lookup --toc $toc|2|libcurl.so.4 libdiscid.so.0
TABLE
)
printf '%-40s %-6s %s\n' "command line" status loaded
while IFS='|' read -r line status expected; do
  read -ra args <<<"$line"
  rm -f "$E2E_DIR"/loader.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$E2E_DIR/loader" "$program" "${args[@]}" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err"
  got=$?
  loaded=$(cat "$E2E_DIR"/loader.* | grep -oE 'file=(libcurl|libdiscid|libxlsxwriter)[^ ]*' | sed 's/^file=//' |
    sort -u | paste -sd ' ')
  printf '%-40s %-6s %s\n' "$line" "$got" "$loaded"
  [ "$got" = "$status" ] || e2e_fail "discotel $line: exit status $got, not $status: $(cat "$E2E_DIR/err")"
  [ "$loaded" = "$expected" ] || e2e_fail "discotel $line loaded \"$loaded\", not \"$expected\""
done <<<"$table"

[ "$(head -c 2 cds.xlsx)" = PK ] || e2e_fail "cds.xlsx is not a spreadsheet"
grep -q '^ABBA,GOLD,' cds.csv || e2e_fail "cds.csv: $(cat cds.csv)"
grep -q "127.0.0.1" "$E2E_DIR/err" || e2e_fail "the lookup does not say why it failed: $(cat "$E2E_DIR/err")"
# Unusable libraries found first on the loader's path.
mkdir "$E2E_DIR/unusable"
for soname in libcurl.so.4 libdiscid.so.0 libxlsxwriter.so.4; do : >"$E2E_DIR/unusable/$soname"; done
table=$(cat <<TABLE
lookup --barcode 5012345678900|libcurl.so.4 for the web lookups|libcurl4
lookup --toc $toc|libdiscid.so.0 for the lookups by disc ID|libdiscid0
export --format xlsx -o unusable.xlsx|libxlsxwriter.so.4 for the spreadsheet export|libxlsxwriter4
TABLE
)
before=$(ls -A)
while IFS='|' read -r line library package; do
  read -ra args <<<"$line"
  LD_LIBRARY_PATH="$E2E_DIR/unusable" "$program" "${args[@]}" </dev/null >/dev/null 2>"$E2E_DIR/err"
  got=$?
  [ "$got" = 2 ] || e2e_fail "discotel $line with an unusable library: exit status $got: $(cat "$E2E_DIR/err")"
  grep -qF "could not open the library $library" "$E2E_DIR/err" && grep -qF "install the package $package" "$E2E_DIR/err" ||
    e2e_fail "discotel $line with an unusable library said: $(cat "$E2E_DIR/err")"
done <<<"$table"
[ "$(ls -A)" = "$before" ] || e2e_fail "a failed run left files: $(ls -A)"
echo "feature libraries: ok"
