#!/usr/bin/env bash
# The Utilities items through the whole program: "Sort the Data Base" on a
# table written by an independent writer, read back by the independent
# reader; "Zap the DataBase" answered N, then Y; "Dos Shell" with SHELL set
# to a script that records how it was started (its own foreground job, the
# terminal in its normal mode, the folder still locked, the table still
# there), takes Ctrl+C and Ctrl+Z, and sees the terminal resized; the menu
# back, redrawn at the new size; an interpreter that cannot be started;
# "Program Information" and a key.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

python=/usr/bin/python3
[ -x "$python" ] || python=python3
oracle() { "$python" "$source_dir/tests/interop/dbf_oracle.py" "$@"; }

e2e_work_folder

# start [ENV...]: the program (with the settings given) up to its menu bar.
start() { e2e_start_at_menu env -u COMSPEC "$@" "$program"; }
leave() { e2e_leave_menu; }
# utility LETTER: opens the Utilities menu and chooses the item by its letter.
utility() {
  e2e_wait_for "Records"
  e2e_send M-u
  e2e_wait_for "Check for Duplicates"
  e2e_type "$1"
}
# The records of CD.DBF as the independent reader sees them: one line each,
# "catalog artist".
records() {
  oracle dump CD.DBF | sed -n 's/^record .*ARTIST=\([^|]*\)|.*CATALOG=\([^|]*\)|.*/\2 \1/p'
}

# --- A first run makes the empty table.
start
cp CD.DBF "$E2E_DIR/empty.dbf"
leave
rm -f CD.CMP CD.DBF

# 300 CDs appended by an independent writer, catalog numbers drawn from 1 to
# 100 (many repeated), artists numbered in record order.
"$python" - "$E2E_DIR/empty.dbf" CD.DBF 300 <<'PY' || e2e_fail "the independent writer failed"
import random, shutil, sys
import dbf
src, out, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
shutil.copy(src, out)
table = dbf.Table(out)
table.open(dbf.READ_WRITE)
rnd = random.Random(5)
for i in range(1, n + 1):
    table.append({"artist": "ARTIST %04d" % i, "title": "TITLE %04d" % i, "catalog": rnd.randint(1, n // 3)})
table.close()
PY
# What the sort must give: ascending by number, equal numbers in their old
# order (the artists' numbers), and a copy of any content left beside it.
records >"$E2E_DIR/before"
[ "$(wc -l <"$E2E_DIR/before")" = 300 ] || e2e_fail "the writer's table does not hold 300 records"
sort -s -n -k1,1 "$E2E_DIR/before" >"$E2E_DIR/expected"
cmp -s "$E2E_DIR/before" "$E2E_DIR/expected" && e2e_fail "the table is in order before the sort"
echo "left over by a run cut short" >cdbsort.dbf

# --- Sort.
start
utility s
# The sort is done when the copy has taken CD.DBF's place.
deadline=$((SECONDS + E2E_TIMEOUT))
until records >"$E2E_DIR/after" 2>/dev/null && cmp -s "$E2E_DIR/after" "$E2E_DIR/expected"; do
  ((SECONDS > deadline)) &&
    e2e_fail "not in catalog order: $(diff "$E2E_DIR/expected" "$E2E_DIR/after" | head -5)"
  sleep 0.1
done
e2e_wait_gone "Sorting Database"
e2e_wait_for "Check for Duplicates"
ls | grep -qi '^cdbsort\.dbf' && e2e_fail "a copy is left: $(ls)"
fields_before=$(oracle dump "$E2E_DIR/empty.dbf" | grep '^field')
[ "$(oracle dump CD.DBF | grep '^field')" = "$fields_before" ] || e2e_fail "the sort changed the fields"

# --- Zap: N keeps every record, Y empties the table, fields kept.
utility z
e2e_wait_for "Continue?"
e2e_capture
e2e_expect_text 12 22 "This function will delete all"
e2e_expect_text 14 32 "N"
e2e_type n
e2e_wait_for "Check for Duplicates"
e2e_wait_gone "Continue?"
[ "$(records | wc -l)" = 300 ] || e2e_fail "N removed records"
utility z
e2e_wait_for "Continue?"
e2e_type y
e2e_wait_gone "Continue?"
e2e_wait_for "Check for Duplicates"
[ "$(records | wc -l)" = 0 ] || e2e_fail "Y left records"
[ "$(oracle dump CD.DBF | grep '^field')" = "$fields_before" ] || e2e_fail "the zap changed the fields"
# Zap on the empty table: status box 8, one key.
utility z
e2e_wait_for "DataBase is Empty!"
e2e_send x
e2e_wait_for "Check for Duplicates"
leave

# --- The shell: a script that records its run.
log=$work/shell.log
script=$E2E_DIR/shell.sh
cat >"$script" <<SH
#!/bin/sh
log=$log
read -r _ _ _ _ pgrp _ _ tpgid _ </proc/\$\$/stat
echo "pid \$\$ pgrp \$pgrp tpgid \$tpgid" >>"\$log"
stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e -icanon -e echo -e -echo >>"\$log"
flock -n . true && echo "lock free" >>"\$log" || echo "lock held" >>"\$log"
[ -f CD.DBF ] && echo "table there" >>"\$log"
trap 'echo INT >>"\$log"' INT
echo ready >>"\$log"
while :; do
  read -r line
  [ "\$line" = done ] && break
done
stty size >>"\$log"
echo bye >>"\$log"
SH
chmod +x "$script"

start SHELL="$script"
utility d
deadline=$((SECONDS + E2E_TIMEOUT))
until grep -q ready "$log" 2>/dev/null; do
  ((SECONDS > deadline)) && e2e_fail "the shell script did not start"
  sleep 0.05
done
[ "$(e2e_pane '#{alternate_on}')" = 0 ] || e2e_fail "the shell runs on the program's screen"
e2e_send C-c
e2e_send C-z
until grep -q INT "$log"; do
  ((SECONDS > deadline)) && e2e_fail "Ctrl+C did not reach the shell"
  sleep 0.05
done
e2e_resize 30 100
sleep 0.2
e2e_type done
e2e_send Enter
e2e_wait_for "Check for Duplicates"
grep -q bye "$log" || e2e_fail "the script did not finish: $(cat "$log")"
read -r _ pid _ pgrp _ tpgid < <(grep '^pid' "$log")
[ "$pid" = "$pgrp" ] && [ "$pgrp" = "$tpgid" ] || e2e_fail "not the terminal's foreground job: $(grep '^pid' "$log")"
[ "$(grep -c -x -e icanon -e echo "$log")" = 2 ] || e2e_fail "terminal not in its normal mode: $(cat "$log")"
grep -qx "lock held" "$log" || e2e_fail "the folder lock was not held"
grep -qx "table there" "$log" || e2e_fail "CD.DBF was gone during the shell"
grep -qx "30 100" "$log" || e2e_fail "the resize did not reach the shell: $(cat "$log")"
# The program takes the screen again and redraws it all, at the new size.
[ "$(e2e_pane '#{alternate_on}')" = 1 ] || e2e_fail "the program's screen is not back"
e2e_capture
e2e_expect_text 18 12 "                  Version 3.10"
e2e_expect_colour 18 30 12 0x0F
[ "$(e2e_text_at 18 80 20)" = "$(printf '%20s' '')" ] || e2e_fail "something beside the 80 columns"
# Keys work as before: the information screen, then any key back.
utility p
e2e_wait_for "Version 3.10"
e2e_wait_gone "Check for Duplicates"
e2e_capture
e2e_expect_text 11 39 "Version 3.10"
e2e_expect_colour 11 39 12 0x0F
logo=""
for row in 3 4 5 6 7 8; do logo+=$(e2e_text_at "$row" 15 52); done
[[ $logo == *"┌"* && $logo =~ ^[┌┐└┘─│\ ]+$ ]] || e2e_fail "no logo at rows 3 to 8, column 15: $logo"
[ "$(e2e_text_at 2 0 80)" = "$(printf '%80s' '')" ] || e2e_fail "row 2 not blank"
[ "$(e2e_text_at 11 0 39)" = "$(printf '%39s' '')" ] || e2e_fail "row 11 not blank before the version"
e2e_send Escape
e2e_wait_for "Check for Duplicates"
leave

# --- An interpreter that cannot be started: back in the menu at once.
chmod -x "$script"
for setting in SHELL=/nonexistent/shell SHELL="$script"; do
  start "$setting"
  utility d
  # The next item answers: the shell item has returned.
  utility p
  e2e_wait_gone "Check for Duplicates"
  e2e_wait_for "Version 3.10"
  [ "$(e2e_pane '#{alternate_on}')" = 1 ] || e2e_fail "$setting: the program gave its screen away"
  e2e_send x
  e2e_wait_for "Check for Duplicates"
  leave
done

echo "utilities: ok"
