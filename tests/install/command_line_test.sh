#!/usr/bin/env bash
# The real program's command line: a table of command lines with the exit
# status and the first line they print (on standard error for a mistake,
# where standard output stays empty), run in an empty folder that every
# mistake leaves empty; then export -o into a folder that is missing, is a
# file, or cannot be written, each named as such.
# Arguments: the discotel program, the source folder.
set -u
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/empty"

# command line | exit status | first line of output
table=$(cat <<'TABLE'
--bogus|64|discotel: unknown option '--bogus'
-x|64|discotel: unknown option '-x'
--verison|64|discotel: unknown option '--verison' (did you mean '--version'?)
exprot|64|discotel: unknown command 'exprot' (did you mean 'export'?)
imoprt cds.csv|64|discotel: unknown command 'imoprt' (did you mean 'import'?)
catalogue|64|discotel: unknown command 'catalogue'
-C cds|64|discotel: -C DIR needs a command after it: export, import, stats, find, lookup, history or restore
export --bogus|64|discotel: export: unknown option '--bogus'
export --fromat json|64|discotel: export: unknown option '--fromat' (did you mean '--format'?)
export --format xml|64|discotel: export: --format: xml not in {csv,json}
import|64|discotel: import: FILE is required
import a.csv b.csv|64|discotel: import: unexpected argument 'b.csv'
stats -x|64|discotel: stats: unknown option '-x'
--version|0|DISCOTEL 3.10
--version --help|0|DISCOTEL 3.10
x --help|0|Usage: discotel [--help | --version]
--bogus -V|0|DISCOTEL 3.10
TABLE
)
printf '%-24s %-6s %s\n' "command line" status "first line"
while IFS='|' read -r line status first; do
  read -ra args <<<"$line"
  (cd "$scratch/empty" && "$program" "${args[@]}" </dev/null >"$scratch/out" 2>"$scratch/err")
  got=$?
  if [ "$status" = 0 ]; then shown=$scratch/out; else shown=$scratch/err; fi
  got_first=$(head -n 1 "$shown")
  printf '%-24s %-6s %s\n' "$line" "$got" "$got_first"
  [ "$got" = "$status" ] || fail "discotel $line: exit status $got, not $status: $(cat "$scratch/err")"
  [ "$got_first" = "$first" ] || fail "discotel $line: first line \"$got_first\", not \"$first\""
  if [ "$status" = 64 ]; then
    [ ! -s "$scratch/out" ] || fail "discotel $line wrote to standard output: $(cat "$scratch/out")"
    grep -q '^Usage: discotel' "$scratch/err" || fail "discotel $line: no usage line: $(cat "$scratch/err")"
  fi
  [ -z "$(ls -A "$scratch/empty")" ] || fail "discotel $line left files: $(ls -A "$scratch/empty")"
done <<<"$table"

# --version as GNU programs print it: the version, then copyright and licence.
version=$("$program" --version)
[ "$(sed -n 2p <<<"$version")" = "Copyright (c) 2026 the DISCOTEL authors" ] || fail "--version: $version"
[[ $(sed -n 3p <<<"$version") == "License MIT: "* ]] || fail "--version: $version"

# export -o names the folder that is wrong, never the temporary file the
# export is first written to.
cds=$scratch/cds
mkdir "$cds" "$cds/locked"
printf 'ARTIST,TITLE\nABBA,GOLD\n' >"$cds/new.csv"
"$program" -C "$cds" import new.csv >/dev/null || fail "import into $cds failed"
touch "$cds/plain"
chmod 755 "$scratch"
chmod 555 "$cds/locked"
# Root writes into any folder: the unwritable one is tried as nobody.
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
check_output() {
  local target=$1 expected=$2
  before=$(ls -lR "$cds")
  out=$("${as_user[@]}" "$program" -C "$cds" export -o "$target" 2>&1 </dev/null)
  status=$?
  [ "$status" = 2 ] || fail "export -o $target: exit status $status: $out"
  [ "$out" = "discotel: cannot write $cds/$target: $expected" ] || fail "export -o $target: $out"
  [ "$(ls -lR "$cds")" = "$before" ] || fail "export -o $target changed the folder"
  printf '%-24s %-6s %s\n' "export -o $target" "$status" "$out"
}
check_output missing/x.csv "the folder $cds/missing does not exist"
check_output plain/x.csv "$cds/plain is not a folder"
check_output locked/x.csv "the folder $cds/locked cannot be written (Permission denied)"
if [ ${#as_user[@]} -gt 0 ]; then
  "${as_user[@]}" "$program" -C "$cds" export -o copy.csv 2>/dev/null && fail "nobody wrote into $cds"
fi
"$program" -C "$cds" export -o copy.csv || fail "export -o copy.csv failed"
grep -q '^ABBA,GOLD,' "$cds/copy.csv" || fail "copy.csv: $(cat "$cds/copy.csv")"
echo "command line: ok"
