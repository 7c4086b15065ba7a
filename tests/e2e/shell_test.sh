#!/usr/bin/env bash
# The whole program in a terminal: a first and a second run (intro, menu
# bar and exit box read back with their colours; the files left behind,
# CD.CMP expanded by an independent decoder), a second copy on the same
# folder, SIGTERM while the menu waits, a damaged CD.CMP, a folder that
# cannot be written at shut-down, and SIGKILL at random points of shut-down.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
chmod 755 "$work"

explode() { node "$source_dir/tests/oracles/explode.js" "$1" "$2"; }
[ -d "$source_dir/tests/oracles/node_modules/node-pkware" ] ||
  (cd "$source_dir/tests/oracles" && npm install --no-audit --no-fund --silent) ||
  e2e_fail "the independent decoder cannot be installed"
index_files="CD_ART.NTX CD_CAT.NTX CD_LABEL.NTX CD_LEN.NTX CD_NUM.NTX CD_REL.NTX CD_TITLE.NTX CD_TYPE.NTX"

# The files in the folder, sorted, on one line.
# The catalogue's files; the history's folder CD.HISTORY has tests of its own.
files() { ls | grep -v '^CD.HISTORY$' | sort | tr '\n' ' ' | sed 's/ $//'; }
expect_files() { [ "$(files)" = "$1" ] || e2e_fail "files: '$(files)', expected '$1'"; }
# Waits for the end without checking the terminal (after SIGKILL).
wait_status() { e2e_wait_file status "the program did not end"; }
leave() {
  e2e_send Escape
  e2e_wait_for "Press ESCape To Confirm Exit"
  e2e_send Escape
}
# An LE32 at offset $2 of file $1.
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

# --- First run: intro, a key, a new table and indexes, the menu bar.
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send x
e2e_wait_for "Add A Record"
e2e_capture
e2e_expect_text 1 0 "   Records       Reports       Utilities   "
e2e_expect_colour 1 0 13 0x78   # the open title: n/w+
e2e_expect_colour 1 14 66 0x1F  # the bar and the closed titles: w+/b+
e2e_expect_text 2 0 "╔═════════════════╗"
e2e_expect_colour 2 0 19 0x1F   # frame: w+/b
e2e_expect_text 3 2 "Add A Record   "
e2e_expect_colour 3 2 15 0x78   # highlighted
e2e_expect_text 4 2 "Edit A Record  "
e2e_expect_colour 4 2 15 0x1E   # items: RG+/B
e2e_expect_colour 3 19 2 0x08   # shadow right of the box
e2e_expect_colour 8 2 19 0x08   # and below it
e2e_expect_text 18 12 "                  Version 3.10"
e2e_expect_colour 18 30 12 0x0F
e2e_send Escape
e2e_wait_for "Press ESCape To Confirm Exit"
e2e_capture
e2e_expect_text 12 26 "Press ESCape To Confirm Exit"
e2e_expect_text 13 27 "Or Any Other Key To Resume"
e2e_expect_colour 12 26 28 0x1E
e2e_expect_text 11 24 "╔"
e2e_expect_colour 11 24 32 0x1F
e2e_expect_colour 15 26 32 0x08  # its shadow
e2e_send Escape
e2e_expect_exit 0
expect_files "CD.CMP $index_files"
[ "$(head -c 2 CD.CMP | od -An -tu1 | tr -s ' ')" = " 1 6" ] || e2e_fail "CD.CMP does not begin with 1 6"
explode CD.CMP first.dbf || e2e_fail "the independent decoder refused CD.CMP"
[ "$(le32 first.dbf 4)" = 0 ] || e2e_fail "the new table is not empty"
[ "$(od -An -tu2 -j 8 -N2 first.dbf | tr -d ' ')" = 3617 ] || e2e_fail "the new table has not 112 fields"
mv first.dbf "$E2E_DIR/first.dbf"

# --- Second run: the archive is expanded, nothing is built, written back.
cp CD_ART.NTX "$E2E_DIR/art.ntx"
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
expect_files "CD.DBF $index_files"
cmp -s CD.DBF "$E2E_DIR/first.dbf" || e2e_fail "CD.DBF is not what CD.CMP held"

# A second copy on the same folder says so and touches nothing.
"$program" >"$E2E_DIR/second.out" 2>&1 </dev/null
status=$?
[ "$status" = 3 ] || e2e_fail "a second copy ended with $status"
grep -q "another copy" "$E2E_DIR/second.out" || e2e_fail "the second copy said: $(cat "$E2E_DIR/second.out")"
expect_files "CD.DBF $index_files"

e2e_send Enter
e2e_wait_for "Add A Record"
leave
e2e_expect_exit 0
expect_files "CD.CMP $index_files"
cmp -s CD_ART.NTX "$E2E_DIR/art.ntx" || e2e_fail "CD_ART.NTX was rebuilt"
explode CD.CMP second.dbf && cmp -s second.dbf "$E2E_DIR/first.dbf" || e2e_fail "the second run changed the table"
rm second.dbf

# --- SIGTERM while the menu waits: shut down as leaving does.
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send Enter
e2e_wait_for "Add A Record"
kill -s TERM "$(e2e_pid)"
e2e_expect_exit 0
expect_files "CD.CMP $index_files"

# --- A damaged CD.CMP: reported, nothing touched, status 2.
cp CD.CMP "$E2E_DIR/good.cmp"
head -c 20 "$E2E_DIR/good.cmp" >CD.CMP
cp CD.CMP "$E2E_DIR/damaged.cmp"
e2e_start 25 80 "$program"
e2e_expect_exit 2
e2e_screen | grep -q "could not expand CD.CMP" || e2e_fail "no message about CD.CMP"
cmp -s CD.CMP "$E2E_DIR/damaged.cmp" || e2e_fail "the damaged CD.CMP was changed"
expect_files "CD.CMP $index_files"
cp "$E2E_DIR/good.cmp" CD.CMP

# A table of 2,000 CDs for the faults at shut-down: the empty table's header
# and 2,000 records.
head_len=$(od -An -tu2 -j 8 -N2 "$E2E_DIR/first.dbf" | tr -d ' ')
record=" $(printf '%-40s%-40s%-40s%-20s' 'ARTIST OF THE BAND' 'ALBUM TITLE' 'LABEL' 'ROCK')"
record+=$(printf '%2430s' '' | cut -c1-$((2431 - ${#record})))
{
  head -c "$head_len" "$E2E_DIR/first.dbf"
  for ((i = 0; i < 2000; i++)); do printf '%s' "$record"; done
  printf '\x1a'
} >"$E2E_DIR/big.dbf"
printf '\xd0\x07\x00\x00' | dd of="$E2E_DIR/big.dbf" bs=1 seek=4 conv=notrunc status=none
[ "$(le32 "$E2E_DIR/big.dbf" 4)" = 2000 ] || e2e_fail "could not make the big table"

# --- A folder that cannot be written at shut-down: CD.DBF is kept. Run as
# an ordinary user, since permissions do not bind root.
rm -f CD.CMP
cp "$E2E_DIR/big.dbf" CD.DBF
chown -R 65534:65534 "$work"
e2e_start 25 80 setpriv --reuid=65534 --regid=65534 --clear-groups "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send Enter
e2e_wait_for "Add A Record"
chmod a-w "$work"
leave
e2e_expect_exit 2
chmod u+w "$work"
e2e_screen | grep -q "safe in CD.DBF" || e2e_fail "no message about CD.DBF"
cmp -s CD.DBF "$E2E_DIR/big.dbf" || e2e_fail "CD.DBF was changed"
expect_files "CD.DBF $index_files"

# --- SIGKILL at random points of shut-down: every run leaves a good CD.CMP
# or the full CD.DBF.
for ((round = 1; round <= 8; round++)); do
  rm -f CD.CMP ./*.tmp*
  cp "$E2E_DIR/big.dbf" CD.DBF
  e2e_start 25 80 "$program"
  e2e_wait_for "Press Any Key to Continue"
  e2e_send Enter
  e2e_wait_for "Add A Record"
  pid=$(e2e_pid)
  e2e_send Escape
  e2e_wait_for "Press ESCape To Confirm Exit"
  e2e_send Escape
  sleep "$(printf "0.%03d" $((RANDOM % 250)))"
  kill -s KILL "$pid" 2>/dev/null
  status=$(wait_status)
  if [ -f CD.CMP ]; then
    explode CD.CMP "$E2E_DIR/back.dbf" && cmp -s "$E2E_DIR/back.dbf" "$E2E_DIR/big.dbf" ||
      e2e_fail "round $round (status $status): CD.CMP is not the whole table"
  else
    cmp -s CD.DBF "$E2E_DIR/big.dbf" || e2e_fail "round $round (status $status): CD.DBF is not whole"
  fi
  echo "round $round: status $status, left $(files)"
done

echo "shell: ok"
