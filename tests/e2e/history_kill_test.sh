#!/usr/bin/env bash
# discotel import and discotel restore killed (SIGKILL) at moments spread
# over their whole run, with the history: after each kill the catalogue,
# read back by discotel export, is the one before or the whole new one;
# every generation discotel history lists can be read; none is lost. (The
# shut-down's packing has its own kill test, app/history_kill_test.cpp.)
# Arguments: the discotel program, the source folder.
set -euo pipefail
program=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 - "$work" <<'PY'
import csv, sys
def write(name, first, count):
    with open(sys.argv[1] + "/" + name, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["ARTIST", "TITLE", "CATALOG", "NO_OF_TRAK"] +
                     [n for s in range(1, 13) for n in ("SONG%d" % s, "MINSEC%d" % s)])
        for i in range(first, first + count):
            out.writerow(["ARTIST %05d" % i, "TITLE %d" % i, 100 + i, 12] +
                         [v for s in range(1, 13) for v in ("SONG %d OF %d" % (s, i), "%d.%02d" % (s % 9, i % 60))])
write("small.csv", 0, 50)
write("more.csv", 50, 50)
write("big.csv", 1000, 6000)
PY
mkdir "$work/base"
cp "$source_dir/data/FIELDS.DBF" "$work/base/"
"$program" -C "$work/base" import "$work/small.csv" >/dev/null
"$program" -C "$work/base" import "$work/more.csv" >/dev/null
"$program" -C "$work/base" export >"$work/before.csv"
old=$(ls "$work/base/CD.HISTORY" | grep '^2.*\.CMP$' | head -1 | sed 's/\.CMP$//')
[ -n "$old" ] || fail "no generation to restore"
base_generations=$(ls "$work/base/CD.HISTORY" | grep -c '^2.*\.CMP$')

# whole KIND: the folder after an unbroken run; its time in ms.
declare -A run_ms
# The command line of KIND over FOLDER, run with exec so that the kill
# reaches the program itself.
run() {
  case "$1" in
    import) exec "$program" -C "$2" import "$work/big.csv" ;;
    restore) exec "$program" -C "$2" restore "$old" ;;
  esac
}
for kind in import restore; do
  cp -a "$work/base" "$work/whole-$kind"
  start=$(date +%s%N)
  (run "$kind" "$work/whole-$kind" >/dev/null)
  run_ms[$kind]=$(( ($(date +%s%N) - start) / 1000000 ))
  "$program" -C "$work/whole-$kind" export >"$work/after-$kind.csv"
  cmp -s "$work/before.csv" "$work/after-$kind.csv" && fail "the $kind changed nothing"
done

trials=45
summary=""
for kind in import restore; do
  as_before=0
  as_after=0
  for ((i = 0; i < trials; i++)); do
    rm -rf "$work/trial"
    cp -a "$work/base" "$work/trial"
    delay_ms=$(( run_ms[$kind] * 13 * i / (10 * (trials - 1)) ))
    (run "$kind" "$work/trial" >/dev/null 2>&1) &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    at="a kill of the $kind at ${delay_ms} ms"
    # CD.CMP, where it is, is a whole catalogue by itself, old or new.
    if [ -e "$work/trial/CD.CMP" ]; then
      mkdir -p "$work/alone"
      rm -rf "$work/alone"/*
      cp "$work/trial/CD.CMP" "$work/alone/"
      "$program" -C "$work/alone" export >"$work/alone.csv" || fail "$at left a CD.CMP that does not expand"
    fi
    "$program" -C "$work/trial" export >"$work/now.csv" || fail "export after $at failed"
    if cmp -s "$work/now.csv" "$work/before.csv"; then
      as_before=$((as_before + 1))
    elif cmp -s "$work/now.csv" "$work/after-$kind.csv"; then
      as_after=$((as_after + 1))
    else
      fail "$at left a catalogue that is neither the old one nor the new one"
    fi
    [ -e "$work/trial/CD.CMP" ] || fail "$at left no CD.CMP after an export"
    # Every generation listed can be read, and none is lost.
    listed=$("$program" -C "$work/trial" history --format json) || fail "history after $at failed"
    echo "$listed" | grep -q '"problem"' && fail "$at left a generation that cannot be read: $listed"
    count=$(echo "$listed" | grep -c '"generation"')
    [ "$count" -ge "$base_generations" ] || fail "$at lost a generation: $listed"
    echo "$listed" | grep -qF "\"generation\": \"$old\"" || fail "$at lost generation $old"
  done
  [ "$as_before" -gt 0 ] || fail "no kill came before the $kind was complete"
  [ "$as_after" -gt 0 ] || fail "no $kind ran to its end"
  summary+=" $kind: $trials kills over ${run_ms[$kind]} ms, $as_before as before, $as_after new;"
done
echo "history kill: ok ($summary)"
