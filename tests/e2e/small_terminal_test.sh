#!/usr/bin/env bash
# A terminal smaller than 80 x 25: the program asks it to resize; where it
# stays small (tmux does not resize a pane on request) a notice says so,
# keys are not taken, and once the terminal is large enough the screen
# comes back as it was.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source "$2/tests/e2e/lib.sh"

e2e_work_folder

notice="needs a terminal of at least 80 x 25"

e2e_start 24 80 "$program"
deadline=$((SECONDS + E2E_TIMEOUT))
while :; do
  screen=$(e2e_screen)
  [[ $screen == *"$notice"* || $screen == *"Press Any Key"* ]] && break
  ((SECONDS > deadline)) && e2e_fail "neither the notice nor the intro screen"
  sleep 0.05
done
if [[ $screen == *"Press Any Key"* ]]; then
  # The terminal honoured the request.
  [ "$(e2e_pane '#{pane_height}')" -ge 25 ] || e2e_fail "intro screen on a small terminal"
else
  e2e_wait_for "This one is 80 x 24."
  e2e_wait_for "Ctrl+C to quit"
  # A key typed at the notice is not taken: the intro is still waiting.
  e2e_send x
  sleep 0.3
  [ -f "$E2E_DIR/status" ] && e2e_fail "a key at the notice ended the intro"
  # Wider but still too short: the notice follows the size.
  e2e_resize 24 100
  e2e_wait_for "This one is 100 x 24."
  e2e_resize 25 80
  e2e_wait_gone "$notice"
  e2e_wait_for "Press Any Key to Continue"
  e2e_capture
  e2e_expect_text 10 14 "    The Easy Way to Catalog those Audio CD's      "
  e2e_expect_colour 20 25 25 0x0F
fi
e2e_leave_after_intro Enter

# Ctrl+C at the notice quits.
e2e_start 24 80 "$program"
e2e_wait_for "$notice"
e2e_send C-c
e2e_expect_exit 130

# A shrink while running brings the notice; growing back redraws.
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_resize 20 70
e2e_wait_for "This one is 70 x 20."
e2e_resize 25 80
e2e_wait_for "Press Any Key to Continue"
e2e_capture
e2e_expect_text 14 14 "                 Version 3.10"
e2e_leave_after_intro Escape

echo "small terminal: ok"
