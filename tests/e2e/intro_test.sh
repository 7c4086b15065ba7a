#!/usr/bin/env bash
# The real program in a terminal: the intro screen's texts, places and
# colours, a key that leads on (and the menu bar left with Esc Esc), the
# abort key, signals, and the terminal given back as it was each time.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source "$2/tests/e2e/lib.sh"

e2e_work_folder

# Checks the intro screen; $1 names the terminal for messages.
check_intro() {
  e2e_wait_for "Press Any Key to Continue"
  e2e_capture
  e2e_expect_text 10 14 "    The Easy Way to Catalog those Audio CD's      "
  e2e_expect_text 14 14 "                 Version 3.10"
  e2e_expect_text 20 14 "           Press Any Key to Continue"
  e2e_expect_colour 10 18 40 0x0E  # gr+/n: yellow on black
  e2e_expect_colour 14 31 12 0x02  # G/N
  e2e_expect_colour 20 25 25 0x0F  # W+/n
  # The logo: rows 3 to 8 from column 14, box drawings in magenta.
  local logo="" row
  for row in 3 4 5 6 7 8; do logo+=$(e2e_text_at "$row" 14 52); done
  [[ $logo == *"┌"* && $logo == *"─"* && $logo == *"│"* && $logo == *"┘"* ]] ||
    e2e_fail "$1: no box drawings in the logo: $logo"
  [[ $logo =~ ^[┌┐└┘─│\ ]+$ ]] || e2e_fail "$1: the logo holds other characters: $logo"
  local col found=0
  for ((col = 14; col < 66; col++)); do
    if [ "$(e2e_text_at 3 "$col" 1)" != " " ]; then
      e2e_expect_colour 3 "$col" 1 0x05  # rb/n
      found=1
    fi
  done
  [ "$found" = 1 ] || e2e_fail "$1: logo row 3 is blank"
  # Nothing outside the texts: the rest is blanks on black.
  [ "$(e2e_text_at 0 0 80)" = "$(printf '%80s' '')" ] || e2e_fail "$1: row 0 not blank"
  [ "$(e2e_text_at 24 0 80)" = "$(printf '%80s' '')" ] || e2e_fail "$1: row 24 not blank"
  e2e_expect_colour 24 0 80 0x07
  [ "$(e2e_text_at 9 0 80)" = "$(printf '%80s' '')" ] || e2e_fail "$1: row 9 not blank"
}

# 16 colours: bright foregrounds as colours 8-15.
E2E_TERM=tmux-256color
e2e_start 25 80 "$program"
check_intro tmux-256color
[ "$(e2e_colour_at 10 18)" = "11/0" ] || e2e_fail "yellow is not colour 11: $(e2e_colour_at 10 18)"
# A key leads on into the program; Esc Esc leaves it.
e2e_leave_after_intro x

# 8 colours: bright foregrounds in bold. Any key goes on, a cursor key too.
E2E_TERM=screen
e2e_start 25 80 "$program"
check_intro screen
e2e_leave_after_intro Up

# Ctrl+C, the abort request, ends the program at once.
E2E_TERM=tmux-256color
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send C-c
e2e_expect_exit 130

# SIGTERM and SIGHUP end it as a normal end does, terminal restored.
for signal in TERM HUP; do
  e2e_start 25 80 "$program"
  e2e_wait_for "Press Any Key to Continue"
  kill -s "$signal" "$(e2e_pid)"
  e2e_expect_exit 0
done

# A crash restores the terminal too.
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
kill -s SEGV "$(e2e_pid)"
e2e_expect_exit 139

echo "intro: ok"
