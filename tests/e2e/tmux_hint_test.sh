#!/usr/bin/env bash
# Inside a tmux whose escape-time is long, one line after the run (on the
# normal screen, the terminal given back) says how to shorten it; tmux's
# setting is left as it was. A short escape-time gets no line.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source "$2/tests/e2e/lib.sh"

e2e_work_folder
hint='discotel: tmux holds Esc 500 ms; put "set -sg escape-time 10" in ~/.tmux.conf'

E2E_ESCAPE_TIME=500
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_leave_after_intro x
screen=$(e2e_screen)
[[ $screen == *"$hint"$'\n'"[ended with status 0]"* ]] ||
  e2e_fail "no hint before the end of the run"
[ "$(e2e_tmux show -sv escape-time)" = 500 ] || e2e_fail "tmux's escape-time was changed"

# The abort key ends the run at once, without the hint.
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send C-c
e2e_expect_exit 130
e2e_screen | grep -qF "escape-time" && e2e_fail "a hint after Ctrl+C"

E2E_ESCAPE_TIME=10
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_leave_after_intro x
e2e_screen | grep -qF "escape-time" && e2e_fail "a hint with an escape-time of 10 ms"
echo "tmux hint: ok"
