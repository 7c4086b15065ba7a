#!/usr/bin/env bash
# A terminal that cannot move the cursor (TERM=dumb) is refused with a
# message and status 2 before the catalogue folder is touched.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source "$2/tests/e2e/lib.sh"

e2e_work_folder

e2e_start 25 80 env TERM=dumb "$program"
e2e_expect_exit 2
e2e_screen | tr -d '\n' | grep -qF 'the terminal type "dumb" cannot move the cursor' ||
  e2e_fail "no message"
[ -z "$(ls -A)" ] || e2e_fail "the folder was touched: $(ls -A)"
echo "dumb terminal: ok"
