#!/usr/bin/env bash
# discotel import killed (SIGKILL) at moments spread over its whole run:
# after each kill the catalogue, read back by discotel export, is either
# the one before the import or the one with the whole import, never a part.
# Arguments: the discotel program, the source folder.
set -euo pipefail
program=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/base"
cp "$source_dir/data/FIELDS.DBF" "$work/base/"
"$program" -C "$work/base" import "$source_dir/tests/data/discogs_collection.csv" >/dev/null
python3 - "$work/big.csv" <<'PY'
import csv, sys
with open(sys.argv[1], "w", newline="") as f:
    out = csv.writer(f)
    out.writerow(["ARTIST", "TITLE", "CATALOG", "NO_OF_TRAK"] +
                 [n for s in range(1, 13) for n in ("SONG%d" % s, "MINSEC%d" % s)])
    for i in range(20000):
        out.writerow(["ARTIST %05d" % i, "TITLE %d" % (i * 7919 % 20000), 100 + i, 12] +
                     [v for s in range(1, 13) for v in ("SONG %d OF %d" % (s, i), "%d.%02d" % (s % 9, i % 60))])
PY
"$program" -C "$work/base" export >"$work/before.csv"

cp -r "$work/base" "$work/whole"
start=$(date +%s%N)
"$program" -C "$work/whole" import "$work/big.csv" >/dev/null
run_ms=$(( ($(date +%s%N) - start) / 1000000 ))
"$program" -C "$work/whole" export >"$work/after.csv"
cmp -s "$work/before.csv" "$work/after.csv" && fail "the import changed nothing"

trials=16
as_before=0
as_after=0
for ((i = 0; i < trials; i++)); do
  rm -rf "$work/trial"
  cp -r "$work/base" "$work/trial"
  delay_ms=$(( run_ms * 12 * i / (10 * (trials - 1)) ))
  "$program" -C "$work/trial" import "$work/big.csv" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  "$program" -C "$work/trial" export >"$work/now.csv" || fail "export after a kill at ${delay_ms} ms failed"
  if cmp -s "$work/now.csv" "$work/before.csv"; then
    as_before=$((as_before + 1))
  elif cmp -s "$work/now.csv" "$work/after.csv"; then
    as_after=$((as_after + 1))
  else
    fail "a kill at ${delay_ms} ms left a catalogue that is neither the old one nor the whole import"
  fi
  [ ! -e "$work/trial/CD.DBF" ] || fail "a kill at ${delay_ms} ms left CD.DBF behind"
  # The export after the kill holds the folder: the killed run's temporary
  # files are gone.
  left=$(find "$work/trial" -name '*.tmp[0-9]*-[0-9]*')
  [ -z "$left" ] || fail "a kill at ${delay_ms} ms left $left after an export"
  # CD_ART.NTX is written last: while it is missing the next start builds
  # all eight index files; once it is there, so are the others, and they
  # are those of the whole import.
  if [ -e "$work/trial/CD_ART.NTX" ] && cmp -s "$work/now.csv" "$work/after.csv"; then
    for index in "$work"/whole/*.NTX; do
      cmp -s "$index" "$work/trial/$(basename "$index")" ||
        fail "a kill at ${delay_ms} ms left $(basename "$index") of the old catalogue beside the new CD_ART.NTX"
    done
  fi
done
# The spread reaches from the start to past the end of a whole run.
[ "$as_before" -gt 0 ] || fail "no kill came before the import was complete"
[ "$as_after" -gt 0 ] || fail "no import ran to its end"
echo "exchange kill: ok ($trials kills over ${run_ms} ms: $as_before as before, $as_after with the whole import)"
