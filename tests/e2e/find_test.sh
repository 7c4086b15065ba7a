#!/usr/bin/env bash
# Finding a CD through the real program: discotel find from the shell, and
# F3 in the edit chooser, which finds a CD by a word in the middle of its
# title; Enter then edits that CD.
# Arguments: the discotel program, the source folder.
set -u
program=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
cp "$source_dir/data/FIELDS.DBF" .
"$program" import "$source_dir/tests/data/discogs_collection.csv" >/dev/null || e2e_fail "the import failed"

# From the shell: an accent folded, a phrase in one field, nothing found,
# a pattern taken as plain text, and no file changed.
before=$(md5sum -- * | sort)
out=$("$program" find bjork) || e2e_fail "find bjork: status $?"
grep -q "^ *[0-9]*  BJÖRK  *HOMOGENIC$" <<<"$out" || e2e_fail "find bjork: $out"
[ "$(wc -l <<<"$out")" = 1 ] || e2e_fail "find bjork: more than one line: $out"
out=$("$program" find --field title 'troubled water') || e2e_fail "find --field title: status $?"
grep -q "SIMON & GARFUNKEL *BRIDGE OVER TROUBLED WATER" <<<"$out" || e2e_fail "find --field title: $out"
"$program" find zeppelin >/dev/null
[ $? = 1 ] || e2e_fail "find zeppelin: not status 1"
"$program" find '.*' >/dev/null
[ $? = 1 ] || e2e_fail "find '.*': a pattern, not plain text"
[ "$(md5sum -- * | sort)" = "$before" ] || e2e_fail "find changed a file"

# F3 in the edit chooser.
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send Enter
e2e_wait_for "Add A Record"
e2e_send Down Enter
e2e_wait_for "Edit Which Record?"
e2e_send F3
e2e_wait_for " Find:"
e2e_type "troubled"
e2e_wait_for " Find: troubled"
e2e_capture
# The highlight (yellow on black) on the CD found.
row=$(e2e_screen | grep -n "SIMON & GARFUNKEL *BRIDGE OVER TROUBLED" | cut -d: -f1)
[ -n "$row" ] || e2e_fail "the CD found is not on the list"
e2e_expect_colour $((row - 1)) 11 53 0x0E
e2e_send Enter
e2e_wait_gone " Find:"
e2e_send Enter
e2e_wait_for "[DISCOTEL 3.1]"
e2e_wait_for "BRIDGE OVER TROUBLED WATER"
e2e_capture
e2e_expect_text 2 10 "SIMON & GARFUNKEL"
e2e_expect_text 3 10 "BRIDGE OVER TROUBLED WATER"
# Back to the chooser, the menu bar, and out.
e2e_send Escape
e2e_wait_for "Edit Which Record?"
e2e_send Escape
e2e_wait_gone "Edit Which Record?"
e2e_wait_for "Add A Record"
e2e_send Escape
e2e_wait_for "Press ESCape To Confirm Exit"
e2e_send Escape
e2e_expect_exit 0
echo "find: ok"
