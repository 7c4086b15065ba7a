#!/usr/bin/env bash
# The real program on tables whose header a crash, a copy tool or another
# program damaged: a record count that is a wrong claim never costs a whole
# record, through a start, a shut-down and the next start (records read
# back by an independent reader); a header or record length that disagrees
# with the fields meets the error report at start-up, and SIGTERM there
# leaves CD.DBF as it was, writes no CD.CMP and ends with status 2.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source "$2/tests/e2e/lib.sh"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

e2e_work_folder

index_files="CD_ART.NTX CD_CAT.NTX CD_LABEL.NTX CD_LEN.NTX CD_NUM.NTX CD_REL.NTX CD_TITLE.NTX CD_TYPE.NTX"
# The catalogue's files; the history's folder CD.HISTORY has tests of its own.
files() { ls | grep -v '^CD.HISTORY$' | sort | tr '\n' ' ' | sed 's/ $//'; }
expect_files() { [ "$(files)" = "$1" ] || e2e_fail "files: '$(files)', expected '$1'"; }
leave() {
  e2e_wait_for "Add A Record"
  e2e_send Escape
  e2e_wait_for "Press ESCape To Confirm Exit"
  e2e_send Escape
}

# The ARTIST of every record of table $1, by an independent reader.
artists() {
  "$python" - "$1" <<'PY'
import sys
from dbfread import DBF
print(" ".join(r["ARTIST"].strip() or "-" for r in DBF(sys.argv[1], encoding="cp437", char_decode_errors="strict")))
PY
}

# An empty catalogue: the first run makes it, and a start killed at the
# intro (after the expansion) leaves it as CD.DBF.
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send x
leave
e2e_expect_exit 0 30
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
kill -s KILL "$(e2e_pid)"
e2e_wait_file status "the program did not end" >/dev/null
expect_files "CD.DBF $index_files"
mv CD.DBF "$E2E_DIR/empty.dbf"

# make CASE: the table of six CDs A..F, damaged as CASE says, on stdout.
make() {
  "$python" - "$E2E_DIR/empty.dbf" "$1" <<'PY'
import struct, sys
empty = open(sys.argv[1], "rb").read()
header, record = struct.unpack_from("<HH", empty, 8)
def rec(artist):
    return b" " + artist.ljust(record - 1).encode()
def table(artists, count):
    head = bytearray(empty[:header])
    struct.pack_into("<I", head, 4, count)
    return bytes(head) + b"".join(rec(a) for a in artists) + b"\x1a"
six = ["A", "B", "C", "D", "E", "F"]
case = sys.argv[2]
if case == "count-0": out = table(six, 0)
elif case == "count-one-low": out = table(six, 5)
elif case == "count-half": out = table(six, 3)
elif case == "count-high": out = table(six, 20)
elif case == "partial-last": out = table(six, 6)[:header + 5 * record + 100]
elif case == "killed-append": out = table(six + ["G"], 6)
elif case == "header-length+32":
    out = bytearray(table(six, 6)); struct.pack_into("<H", out, 8, header + 32)
elif case == "record-length+1":
    out = bytearray(table(six, 6)); struct.pack_into("<H", out, 10, record + 1)
sys.stdout.buffer.write(bytes(out))
PY
}

# Whole records kept: a start and shut-down, then the next start's table.
while read -r case expected; do
  make "$case" >CD.DBF
  e2e_start 25 80 "$program"
  e2e_wait_for "Press Any Key to Continue"
  e2e_send x
  leave
  e2e_expect_exit 0 30
  expect_files "CD.CMP $index_files"
  e2e_start 25 80 "$program"
  e2e_wait_for "Press Any Key to Continue"
  kill -s KILL "$(e2e_pid)"
  e2e_wait_file status "the program did not end" >/dev/null
  got=$(artists CD.DBF) || e2e_fail "$case: the next start's table does not read"
  [ "$got" = "$expected" ] || e2e_fail "$case: the next start holds '$got', expected '$expected'"
  rm -f CD.DBF CD.CMP
done <<'CASES'
count-0 A B C D E F
count-one-low A B C D E F
count-half A B C D E F
count-high A B C D E F
partial-last A B C D E
killed-append A B C D E F G
CASES

# Refused: the error report names the table; SIGTERM there changes nothing.
for case in header-length+32 record-length+1; do
  make "$case" >CD.DBF
  cp CD.DBF "$E2E_DIR/damaged.dbf"
  e2e_start 25 80 "$program"
  e2e_wait_for "Press Any Key to Continue"
  e2e_send x
  e2e_wait_for "does not match its"
  e2e_screen | grep -qF "CD.DBF" || e2e_fail "$case: the error report does not name CD.DBF"
  kill -s TERM "$(e2e_pid)"
  e2e_expect_exit 2
  e2e_wait_for "is kept as it was"
  cmp -s CD.DBF "$E2E_DIR/damaged.dbf" || e2e_fail "$case: CD.DBF was changed"
  expect_files "CD.DBF $index_files"
  # Quit there: status 1, the same files.
  e2e_start 25 80 "$program"
  e2e_wait_for "Press Any Key to Continue"
  e2e_send x
  e2e_wait_for "Q Quit"
  e2e_send q
  e2e_expect_exit 1
  cmp -s CD.DBF "$E2E_DIR/damaged.dbf" || e2e_fail "$case: CD.DBF was changed by Quit"
  expect_files "CD.DBF $index_files"
  rm CD.DBF
done

echo "damaged header: ok"
