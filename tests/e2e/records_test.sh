#!/usr/bin/env bash
# Record maintenance through the whole program: a first run adds two CDs
# with their songs; a second run edits one and deletes the other. After each
# run CD.CMP is expanded by an independent decoder and the table read back
# by an independent DBF reader, field by field.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder

[ -d "$source_dir/tests/oracles/node_modules/node-pkware" ] ||
  (cd "$source_dir/tests/oracles" && npm install --no-audit --no-fund --silent) ||
  e2e_fail "the independent decoder cannot be installed"

# Debian's python3, where python3-dbfread is installed.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3

start() { e2e_start_at_menu "$program"; }
leave() {
  e2e_wait_for "Add A Record"
  e2e_send Escape
  e2e_wait_for "Press ESCape To Confirm Exit"
  e2e_send Escape
  e2e_expect_exit 0
  [ ! -e CD.DBF ] || e2e_fail "CD.DBF left behind"
}
# check EXPECTED: the archive expanded and dumped; every line of EXPECTED
# ("record N FIELD=VALUE", "count N", "deleted N") must hold.
check() {
  node "$source_dir/tests/oracles/explode.js" CD.CMP "$E2E_DIR/check.dbf" || e2e_fail "CD.CMP does not expand"
  "$python" "$source_dir/tests/interop/dbf_oracle.py" dump "$E2E_DIR/check.dbf" >"$E2E_DIR/dump.txt" ||
    e2e_fail "the DBF reader refuses the table"
  "$python" - "$E2E_DIR/dump.txt" "$1" <<'PY' || e2e_fail "table read back: see above"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
records = [dict(cell.split("=", 1) for cell in line[len("record "):].split("|"))
           for line in lines if line.startswith("record ")]
deleted = [line for line in lines if line.startswith("deleted ")][0].split()[1]
bad = []
for want in sys.argv[2].strip().splitlines():
    parts = want.split()
    if parts[0] == "count":
        if len(records) != int(parts[1]):
            bad.append("count %d, expected %s" % (len(records), parts[1]))
    elif parts[0] == "deleted":
        if deleted != parts[1]:
            bad.append("deleted %s, expected %s" % (deleted, parts[1]))
    else:
        n = int(parts[1])
        name, value = want.split(None, 2)[2].split("=", 1)
        got = records[n - 1].get(name) if n <= len(records) else None
        if got != value:
            bad.append("record %d %s: %r, expected %r" % (n, name, got, value))
for line in bad:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

# --- First run: two CDs added, typed in lower case, songs on the pages.
start
e2e_send Enter
e2e_wait_for "[DISCOTEL 3.1]"
e2e_capture
e2e_expect_text 2 68 "         1"  # the proposed catalog number
e2e_type "abba"; e2e_send Enter Enter
e2e_type "gold"; e2e_send Enter Enter Enter Enter Enter
e2e_type "2"; e2e_send Enter Enter
e2e_type "ddd"; e2e_send Enter
e2e_type "y"
e2e_wait_for "Song Titles"
e2e_type "waterloo"; e2e_send Enter
e2e_type "2.45"
e2e_type "sos"; e2e_send Enter
e2e_type "3.20"
e2e_wait_for "Add another CD to Discotel 3.1 ?"
e2e_capture
e2e_expect_text 9 50 "Total Time: 6.05"
e2e_send Enter  # Y: another CD
e2e_wait_for "[DISCOTEL 3.1]"
e2e_wait_for "         2"
e2e_type "queen"; e2e_send Enter Enter
e2e_type "jazz"; e2e_send Enter Enter Enter Enter Enter
e2e_type "1"; e2e_send Enter Enter Enter Enter
e2e_wait_for "Song Titles"
e2e_type "mustapha"; e2e_send Enter
e2e_type "3.01"
e2e_wait_for "Add another CD to Discotel 3.1 ?"
e2e_type "n"
leave
check "count 2
deleted 0
record 1 ARTIST=ABBA
record 1 TITLE=GOLD
record 1 CATALOG=1
record 1 FORMAT=DDD
record 1 DOLBY=Y
record 1 NO_OF_TRAK=2
record 1 SONG1=WATERLOO
record 1 MINSEC1=2.45
record 1 SONG2=SOS
record 1 MINSEC2=3.20
record 1 SONG3=
record 1 LENGTH=6.05
record 2 ARTIST=QUEEN
record 2 TITLE=JAZZ
record 2 CATALOG=2
record 2 NO_OF_TRAK=1
record 2 SONG1=MUSTAPHA
record 2 MINSEC1=3.01
record 2 LENGTH=3.01
record 2 DOLBY="

# --- Second run: QUEEN edited (title and song time), ABBA deleted.
start
e2e_send Down Enter
e2e_wait_for "Edit Which Record?"
e2e_capture
e2e_expect_text 13 11 "ABBA                          GOLD"
e2e_expect_text 14 11 "QUEEN                         JAZZ"
e2e_send Down Enter
e2e_wait_for "[DISCOTEL 3.1]"
e2e_capture
e2e_expect_text 9 50 "Total Time:    3.01"
e2e_send Enter Enter
e2e_type "innuendo"
e2e_send PgDn
e2e_wait_for "Song Titles"
e2e_send Enter
e2e_type "3.15"
e2e_wait_for "Edit Which Record?"
e2e_capture
e2e_expect_text 14 11 "QUEEN                         Innuendo"
e2e_send Escape
e2e_wait_gone "Edit Which Record?"
e2e_wait_for "Add A Record"
e2e_send Down Enter
e2e_wait_for "Delete Which Record?"
e2e_send Enter  # ABBA, at once
e2e_wait_gone "GOLD"
e2e_wait_for "Delete Which Record?"
e2e_capture
e2e_expect_text 11 11 "QUEEN                         Innuendo"
e2e_send Escape
e2e_wait_gone "Delete Which Record?"
leave
check "count 1
deleted 0
record 1 ARTIST=QUEEN
record 1 TITLE=Innuendo
record 1 CATALOG=2
record 1 NO_OF_TRAK=1
record 1 SONG1=MUSTAPHA
record 1 MINSEC1=3.15
record 1 LENGTH=3.15"
