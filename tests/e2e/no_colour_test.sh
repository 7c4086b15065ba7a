#!/usr/bin/env bash
# Screens without colours: with NO_COLOR set, and on a terminal of fewer
# than eight colours (vt100), the menu, a chooser and the record form show
# their highlight, and only it, in reverse video. NO_COLOR set but empty
# keeps every cell's colours as without it.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder

# Two CDs for the chooser.
unset DISCOTEL_PRINTER NO_COLOR
e2e_start_at_menu "$program"
cp CD.DBF "$E2E_DIR/empty.dbf"
e2e_leave_menu
python3 - "$E2E_LIB" "$E2E_DIR/empty.dbf" CD.DBF <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from dbf_rows import write_table
write_table(sys.argv[2], sys.argv[3], [dict(ARTIST="ABBA", TITLE="GOLD"), dict(ARTIST="QUEEN", TITLE="JAZZ")])
PY
rm -f CD.CMP CD_*.NTX
export DISCOTEL_PRINTER=$work/printed

# Every cell's text and colours of the current screen, one line each.
cells() {
  local row col
  e2e_capture
  for ((row = 0; row < 25; row++)); do
    for ((col = 0; col < 80; col++)); do
      printf '%s' "$(e2e_colour_at $row $col)${E2E_REVERSE[$row,$col]:-}|"
    done
    printf '%s\n' "${E2E_TEXT[row]}"
  done
}

# The menu, its highlight moved, the chooser of Print A Record, and the
# record form of Add A Record with its first entry being edited.
walk() {
  e2e_start_at_menu "$program"
  e2e_capture
  e2e_expect_only_reverse "Add A Record"
  e2e_send Down
  e2e_wait_for "Edit A Record"
  sleep 0.2
  e2e_capture
  e2e_expect_only_reverse "Edit A Record"
  e2e_send Down Down Enter
  e2e_wait_for "Print Which Record?"
  e2e_capture
  # In the chooser's box; the menu's item stays highlighted behind it.
  e2e_expect_only_reverse "ABBA" 10 19
  e2e_expect_only_reverse "Print A Record" 0 9
  e2e_send Down
  sleep 0.2
  e2e_capture
  e2e_expect_only_reverse "QUEEN" 10 19
  e2e_send Escape
  e2e_wait_gone "Print Which Record?"
  e2e_send Up Up Up
  sleep 0.2
  e2e_send Enter
  e2e_wait_for "[DISCOTEL 3.1]"
  e2e_type "abc"
  sleep 0.2
  e2e_capture
  # The artist entry, being typed into, and no other entry.
  e2e_expect_only_reverse "Abc "
  e2e_send Escape
}

for mode in "NO_COLOR=1" "TERM=vt100" "NO_COLOR=x TERM=vt100"; do
  echo "== $mode"
  unset NO_COLOR
  E2E_TERM=tmux-256color
  case $mode in *NO_COLOR=*) export NO_COLOR=${mode#NO_COLOR=}; export NO_COLOR=${NO_COLOR%% *} ;; esac
  case $mode in *TERM=vt100*) E2E_TERM=vt100 ;; esac
  walk
  e2e_stop
done

# NO_COLOR empty: the same cells, colours and all, as without it.
E2E_TERM=tmux-256color
unset NO_COLOR
e2e_start_at_menu "$program"
e2e_send Down Down Down Enter
e2e_wait_for "Print Which Record?"
without=$(cells)
e2e_capture
[ -z "$(e2e_reverse_runs)" ] || e2e_fail "reverse video on a colour terminal: $(e2e_reverse_runs)"
e2e_stop
export NO_COLOR=
e2e_start_at_menu "$program"
e2e_send Down Down Down Enter
e2e_wait_for "Print Which Record?"
empty=$(cells)
e2e_stop
[ "$without" = "$empty" ] || e2e_fail "NO_COLOR= changed the screen: $(diff <(echo "$without") <(echo "$empty") | head -5)"
grep -q "4/7\|6/1\|/4|" <<<"$without" || e2e_fail "no colours to compare"
