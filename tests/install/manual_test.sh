#!/usr/bin/env bash
# The manual page: no warning from mandoc's lint or from groff, the version
# of --version in its heading, and the same files, environment settings and
# exit statuses as --help lists.
# Arguments: the discotel program, the source folder.
set -u
program=$1
page=$2/app/discotel.1
fail() { echo "FAIL: $*" >&2; exit 1; }

lint=$(mandoc -T lint -W all "$page" 2>&1) || fail "mandoc: ${lint:-status $?}"
[ -z "$lint" ] || fail "mandoc: $lint"
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff: ${warnings:-status $?}"
[ -z "$warnings" ] || fail "groff: $warnings"
# The page as text, overstrikes (bold, underline) taken out.
text=$(mandoc -T ascii "$page" | sed 's/.\x08//g') || fail "the page does not render"
grep -q '^NAME' <<<"$text" || fail "the page does not render: $text"

help=$("$program" --help) || fail "--help failed"

# The page's heading carries the program's version, written by hand in the
# page and taken from the project's version in the program.
version=$("$program" --version | head -n 1) || fail "--version failed"
heading=$(grep -m 1 '^\.TH ' "$page")
[[ "$heading" == *" \"$version\" "* ]] || fail "the page's heading ($heading) does not say \"$version\""

# The names --help lists under a heading: lines indented by two blanks
# up to the next blank line, their first word.
help_items() {
  awk -v heading="$1" '
    index($0, heading) == 1 { inside = 1; next }
    inside && /^$/ { exit }
    inside && /^  [^ ]/ { print $1 }' <<<"$help" | sort
}
# The names of a section of the page: the first word after each .TP.
page_items() {
  awk -v section=".SH $1" '
    $0 == section { inside = 1; next }
    inside && /^\.SH/ { exit }
    inside && tp { sub(/^\.[A-Z]+ /, ""); print $1; tp = 0; next }
    inside && /^\.TP/ { tp = 1 }' "$page" | sort
}
compare() {
  local from_help from_page
  from_help=$(help_items "$1")
  from_page=$(page_items "$2")
  [ -n "$from_help" ] || fail "--help has no \"$1\" list"
  [ "$from_help" = "$from_page" ] ||
    fail "\"$1\" of --help and $2 of the page differ: [$(echo $from_help)] / [$(echo $from_page)]"
}
compare "Files" FILES
compare "Environment" ENVIRONMENT
compare "Exit status" "EXIT STATUS"
compare "Commands" COMMANDS
# The advice on escape delays and on the screen size, in both.
for phrase in "set -sg escape-time 10" "100 ms" "maptimeout 10" "80 x 25"; do
  grep -qF -- "$phrase" <<<"$help" || fail "--help does not say \"$phrase\""
  tr -s ' \n' ' ' <<<"$text" | grep -qF -- "$phrase" || fail "the page does not say \"$phrase\""
done
# --help fits an 80-column terminal.
long=$(awk 'length > 79' <<<"$help")
[ -z "$long" ] || fail "--help lines over 79 columns: $long"
echo "manual: ok"
