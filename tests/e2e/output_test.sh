#!/usr/bin/env bash
# Printouts through the whole program: one record sheet and the short report
# into the print file, the full report piped to a command as one run, and
# the condensed report with no printer ready, through the screen view to its
# last page and back to the menu.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder

leave() { e2e_leave_menu; }
start() { e2e_start_at_menu "$program"; }

# --- A first run makes the empty table; it is kept while the menu runs.
unset DISCOTEL_PRINTER
start
cp CD.DBF "$E2E_DIR/empty.dbf"
leave

# Seventy CDs written into that table: CD 1 by "KÖNIG" (CP437 153) with two
# songs, the others numbered. The index files are made again at start-up.
python3 - "$E2E_LIB" "$E2E_DIR/empty.dbf" CD.DBF <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from dbf_rows import write_table
cds = [dict(ARTIST="KÖNIG", TITLE="LIEDER", TYPE="CLASSICAL", CATALOG=7, NO_OF_TRAK=2,
            SONG1="ERSTES LIED", MINSEC1=3.45, SONG2="ZWEITES", MINSEC2=4.30, LENGTH=8.15,
            PURCHASE="12/05/95", PRICE=15.99, FORMAT="DDD", LABEL="DG", RELEASE="1990")]
cds += [dict(ARTIST="BAND %03d" % i, TITLE="ALBUM %d" % i, CATALOG=100 + i) for i in range(2, 71)]
write_table(sys.argv[2], sys.argv[3], cds)
PY
rm -f CD.CMP CD_*.NTX

# --- Print A Record and the short report into the print file.
start
e2e_send Down Down Down Enter
e2e_wait_for "Print Which Record?"
e2e_send End Enter  # the last row in artist order: KÖNIG
e2e_wait_gone "Print Which Record?"
e2e_wait_for "Add A Record"
e2e_send Right
e2e_wait_for "Short Report"
e2e_send Down Enter
e2e_wait_for "Index on:"
e2e_send Enter
e2e_wait_gone "Index on:"
e2e_wait_for "Short Report"
[ -f TEMP.NTX ] || [ -f temp.ntx ] && e2e_fail "temp.ntx left behind"
leave
[ -f DISCOTEL.PRN ] || e2e_fail "no print file"
grep -aq "^ Artist:  KÖNIG  " DISCOTEL.PRN || e2e_fail "the sheet's artist line is not in the print file"
grep -aq "^ 2  ZWEITES  *4.30"$'\f' DISCOTEL.PRN || e2e_fail "no second song line"
# The count overprints the label's trailing blank: the file has the one
# line that makes on paper, and no CR but those of line ends.
grep -aq "^ Number of Songs: 2  " DISCOTEL.PRN || e2e_fail "the count line is not as on paper"
grep -aq $'\r[^\n]' DISCOTEL.PRN && e2e_fail "a bare CR in the print file"
marks() { grep -ao '\[DISCOTEL 3.1\]' "$1" | wc -l; }
# Seventy CDs make twelve short-report pages (5, then 6 a page).
[ "$(marks DISCOTEL.PRN)" = 13 ] || e2e_fail "not 1 sheet and 12 report pages"
# A form feed after each sheet and page; none begins a printout.
[ "$(tr -cd '\f' <DISCOTEL.PRN | wc -c)" = 13 ] || e2e_fail "not 13 form feeds"
[ "$(head -c 1 DISCOTEL.PRN)" != $'\f' ] || e2e_fail "the print file begins with a form feed"
grep -aq "<END OF REPORT>" DISCOTEL.PRN || e2e_fail "the short report has no end line"
LC_ALL=C grep -aq $'\x99' DISCOTEL.PRN && e2e_fail "CP437 bytes in the print file"
cp DISCOTEL.PRN "$E2E_DIR/printed"

# --- The full report piped to a command: one run for seventy sheets.
export DISCOTEL_PRINTER="|cat > '$work/piped'; echo run >> '$work/runs'"
start
e2e_send Right
e2e_wait_for "Full Report"
e2e_send Enter
e2e_wait_for "Index on:"
e2e_send Enter
e2e_wait_gone "Index on:"
e2e_wait_for "Full Report"
leave
[ "$(cat runs)" = run ] || e2e_fail "the command ran $(wc -l <runs) times"
[ "$(marks piped)" = 70 ] || e2e_fail "not seventy sheets"

# --- The condensed report with no printer ready: the screen view.
export DISCOTEL_PRINTER="$work/no-such-folder/printer"
start
e2e_send Right
e2e_wait_for "Condensed Report"
e2e_send Down Down Enter
e2e_wait_for "Esc to return to the menu"
e2e_capture
e2e_expect_text 0 1 "[DISCOTEL 3.1]"
e2e_expect_text 3 1 "BAND 002"
e2e_screen | grep -q "Lines 1-24 of 79" || e2e_fail "not the first screen of 79 lines"
e2e_send PageDown
e2e_wait_for "Lines 25-48 of 79"
e2e_send End
e2e_wait_for "Lines 56-79 of 79"
e2e_capture
e2e_expect_text 23 30 "<END OF REPORT>"
e2e_expect_text 8 1 "[DISCOTEL 3.1]"
e2e_expect_text 9 34 "PAGE 2"
e2e_send Escape
e2e_wait_for "Condensed Report"
e2e_wait_gone "Esc to return to the menu"
leave
cmp -s DISCOTEL.PRN "$E2E_DIR/printed" || e2e_fail "the print file changed"
[ -e "$work/no-such-folder" ] && e2e_fail "the printer path was made"

echo "output: ok"
