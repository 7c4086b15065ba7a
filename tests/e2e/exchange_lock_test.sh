#!/usr/bin/env bash
# While the full-screen program works on a folder, discotel import, export
# and stats are refused with status 3 and a message, and touch no file;
# once it has ended they run.
# Arguments: the discotel program, the source folder.
set -u
program=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
cp "$source_dir/data/FIELDS.DBF" .
collection=$source_dir/tests/data/discogs_collection.csv
"$program" import "$collection" >/dev/null || e2e_fail "the first import failed"

e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
before=$(md5sum -- * | sort)
for command in "import $collection" "import --dry-run $collection" "export" "export --format json" \
  "export --format xlsx -o cds.xlsx" "stats"; do
  # shellcheck disable=SC2086
  out=$("$program" $command 2>&1)
  status=$?
  [ "$status" = 3 ] || e2e_fail "discotel $command: status $status while the program runs: $out"
  grep -qF "another copy of DISCOTEL is already working on the catalogue" <<<"$out" ||
    e2e_fail "discotel $command: no clear refusal: $out"
done
[ "$(md5sum -- * | sort)" = "$before" ] || e2e_fail "a refused command changed a file"
e2e_leave_after_intro Enter

out=$("$program" stats) || e2e_fail "stats after the program ended: $out"
grep -q "^CDs  *20$" <<<"$out" || e2e_fail "stats after the program ended: $out"
echo "exchange lock: ok"
