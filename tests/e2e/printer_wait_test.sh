#!/usr/bin/env bash
# Printers that do not take output, through the whole program: a FIFO that
# no one reads is not ready; a FIFO whose reader reads nothing, a command
# that reads nothing and one whose output fails each end the full report
# as a failed printout within about ten seconds, the menu back after a key;
# SIGTERM at any moment of such a printout ends the run within a second,
# the catalogue packed, the command gone. A printer that can never be
# ready prints and shows nothing, and one line after the run names it.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
holder=""
trap 'if [ -n "$holder" ]; then kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; fi; e2e_cleanup' EXIT

index_files="CD_ART.NTX CD_CAT.NTX CD_LABEL.NTX CD_LEN.NTX CD_NUM.NTX CD_REL.NTX CD_TITLE.NTX CD_TYPE.NTX"
# The catalogue's files; the history's folder CD.HISTORY has tests of its own.
files() { ls | grep -v '^CD.HISTORY$' | grep -v '^fifo$' | sort | tr '\n' ' ' | sed 's/ $//'; }
now() { date +%s%N; }
millis_since() { echo $((($(now) - $1) / 1000000)); }
box="The printout did not reach the printer:"

start() { e2e_start_at_menu "$program"; }
leave() { e2e_leave_menu; }
# Starts the full report; its printout begins once the order is picked,
# under "Preparing Data Files" (the order list stays on the screen around
# it until the menu is drawn again).
full_report() {
  e2e_send Right
  e2e_wait_for "Full Report"
  e2e_send Enter
  e2e_wait_for "Index on:"
  e2e_send Enter
}
# A full report that ends at once, printing nothing.
full_report_not_printed() {
  full_report
  e2e_wait_gone "Index on:" 3
  e2e_wait_for "Full Report"
  e2e_screen | grep -qF "$box" && e2e_fail "'$DISCOTEL_PRINTER': a failure box"
}
# The catalogue is whole: packed into CD.CMP with its indexes, and all
# 300 CDs in it.
expect_table_safe() {
  [ "$(files)" = "CD.CMP $index_files" ] || e2e_fail "files after the run: '$(files)'"
  local cds
  cds=$("$program" export | tail -n +2 | wc -l)
  [ "$cds" = 300 ] || e2e_fail "$cds CDs in the catalogue, not 300"
}

# --- A first run makes the empty table; 300 CDs are written into it (a
# full-report sheet is about half a kB: the report is more than a pipe
# holds).
unset DISCOTEL_PRINTER
start
cp CD.DBF "$E2E_DIR/empty.dbf"
leave
python3 - "$E2E_LIB" "$E2E_DIR/empty.dbf" CD.DBF <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from dbf_rows import write_table
write_table(sys.argv[2], sys.argv[3],
            [dict(ARTIST="BAND %03d" % i, TITLE="ALBUM %d" % i, CATALOG=100 + i) for i in range(1, 301)])
PY
rm -f CD.CMP CD_*.NTX

# --- A FIFO that no one reads is a printer not ready: the report prints
# nothing and says nothing.
mkfifo fifo
export DISCOTEL_PRINTER="$work/fifo"
start
full_report_not_printed
leave
e2e_screen | grep -qF "could not be used" && e2e_fail "a FIFO without a reader was said to be unusable"
expect_table_safe

# --- Printers that take nothing, or fail: a failed printout within about
# ten seconds, and the menu after a key, no command left running.
sleep 600 <>fifo &
holder=$!
for printer in "$work/fifo" "|sleep 100" "|cat >/dev/full"; do
  export DISCOTEL_PRINTER="$printer"
  start
  pid=$(e2e_pid)
  began=$(now)
  full_report
  e2e_wait_for "$box" 14
  took=$(millis_since "$began")
  case $printer in
    "|cat >/dev/full") ((took < 5000)) || e2e_fail "$printer: the failure took $took ms" ;;
    *) ((took >= 9000 && took < 13000)) || e2e_fail "$printer: the failure came after $took ms, not about 10 s" ;;
  esac
  e2e_screen | grep -qF "Press a key to go on" || e2e_fail "$printer: the box does not wait for a key"
  [ -z "$(pgrep -P "$pid")" ] || e2e_fail "$printer: the print command is still there: $(pgrep -a -P "$pid")"
  e2e_send Enter
  e2e_wait_gone "$box"
  e2e_wait_for "Full Report"
  leave
  expect_table_safe
done

# --- SIGTERM at any moment of a printout: while a write waits for the
# FIFO or the command, while the job waits for a command to end, and at the
# failure box. The run ends within a second, as at the menu.
terminate() {
  local pid=$1 sent
  sent=$(now)
  kill -s TERM "$pid"
  while [ ! -s "$E2E_DIR/status" ]; do
    (($(millis_since "$sent") > 1000)) && e2e_fail "$DISCOTEL_PRINTER: still running 1 s after SIGTERM"
    sleep 0.02
  done
  e2e_expect_exit 0
  expect_table_safe
}
for printer in "$work/fifo" "|sleep 100"; do
  for delay in 0.1 1 5; do
    export DISCOTEL_PRINTER="$printer"
    start
    pid=$(e2e_pid)
    full_report
    e2e_wait_for "Preparing Data Files"
    sleep "$delay"
    e2e_screen | grep -qF "$box" && e2e_fail "$printer: the job failed before 10 s"
    terminate "$pid"
  done
done
export DISCOTEL_PRINTER="|cat >/dev/null; echo \$\$ > '$E2E_DIR/ender'; exec sleep 100"
start
full_report
while [ ! -s "$E2E_DIR/ender" ]; do sleep 0.05; done  # the report is out; the job waits for the command
terminate "$(e2e_pid)"
kill -0 "$(cat "$E2E_DIR/ender")" 2>/dev/null && e2e_fail "the print command outlived the run"
export DISCOTEL_PRINTER="|sleep 100"
start
full_report
e2e_wait_for "$box" 14
terminate "$(e2e_pid)"

kill "$holder"
wait "$holder" 2>/dev/null
holder=""

# --- Printers that can never be ready: Print A Record and the full report
# print nothing and show nothing, as before; after the run one line names
# the setting and why. Nothing is made in /dev.
mkdir folder
no_device=/dev/discotel-no-printer-$$
for printer in "$work/no-such-folder/lp" "$work/folder" "" "$no_device"; do
  export DISCOTEL_PRINTER="$printer"
  start
  e2e_send Down Down Down Enter
  e2e_wait_for "Print Which Record?"
  e2e_send Enter
  e2e_wait_gone "Print Which Record?"
  e2e_wait_for "Add A Record"
  full_report_not_printed
  leave
  # The screen's lines as written, long ones not cut at the edge.
  after=$(e2e_tmux capture-pane -p -J -t "$E2E_SESSION")
  lines=$(grep -c "could not be used" <<<"$after")
  [ "$lines" = 1 ] || e2e_fail "'$printer': $lines lines about the printer after the run"
  line=$(grep -B1 -F "[ended with status 0]" <<<"$after" | head -1)
  case $printer in
    "$work/no-such-folder/lp") why="the folder $work/no-such-folder does not exist" ;;
    "$work/folder") why="$work/folder is a folder" ;;
    "") why="it is empty and names no printer" ;;
    *) why="there is no device $no_device" ;;
  esac
  [ "$line" = "discotel: DISCOTEL_PRINTER=\"$printer\" could not be used, so nothing was printed: $why. Set it to\
 a file, a printer device or |command, or unset it to print into DISCOTEL.PRN." ] ||
    e2e_fail "'$printer': the last line of the run is \"$line\""
  [ -e "$no_device" ] && e2e_fail "$no_device was made"
  [ -e "$work/no-such-folder" ] && e2e_fail "the printer's folder was made"
  [ -z "$(ls folder)" ] || e2e_fail "a file was made in the folder named as the printer"
done
# A printer that works gets no line.
export DISCOTEL_PRINTER="$work/printed"
start
full_report
e2e_wait_gone "Index on:"
e2e_wait_for "Full Report"
leave
e2e_screen | grep -qF "could not be used" && e2e_fail "a line about a printer that works"
[ "$(grep -ac "BAND" printed)" -ge 300 ] || e2e_fail "the working printer did not get the report"

echo "printer waits: ok"
