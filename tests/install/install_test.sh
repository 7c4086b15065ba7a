#!/usr/bin/env bash
# `cmake --install` into a staging folder (DESTDIR), the prefix then moved
# elsewhere: the installed program reports its version, and started in a
# new empty folder, finds its FIELDS.DBF under its own prefix, shows the
# intro screen and leaves a catalogue (CD.CMP) behind.
# Arguments: the build folder, the source folder.
set -u
build=$1
source "$2/tests/e2e/lib.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; e2e_cleanup' EXIT

DESTDIR=$scratch/stage cmake --install "$build" --prefix /opt/discotel >"$scratch/install.log" 2>&1 ||
  e2e_fail "cmake --install: $(cat "$scratch/install.log")"
installed=$(cd "$scratch/stage" && find . -type f | sort | tr '\n' ' ')
expected="./opt/discotel/bin/discotel ./opt/discotel/share/discotel/FIELDS.DBF ./opt/discotel/share/doc/discotel/changelog.gz ./opt/discotel/share/doc/discotel/copyright ./opt/discotel/share/man/man1/discotel.1 "
[ "$installed" = "$expected" ] || e2e_fail "installed: $installed; expected: $expected"
cmp -s "$scratch/stage/opt/discotel/share/discotel/FIELDS.DBF" "$2/data/FIELDS.DBF" || e2e_fail "FIELDS.DBF differs"

# Relocated: nothing of it is left at the prefix it was installed for.
mv "$scratch/stage/opt/discotel" "$scratch/moved"
program=$scratch/moved/bin/discotel
[ "$("$program" --version | head -n 1)" = "DISCOTEL 3.10" ] || e2e_fail "--version: $("$program" --version 2>&1)"
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")/share/discotel
if [ -e "$configured/FIELDS.DBF" ]; then
  echo "note: $configured/FIELDS.DBF exists too; the search under the moved prefix is not the only way in" >&2
fi

mkdir "$scratch/cds"
cd "$scratch/cds" || exit 1
e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue" 20
e2e_leave_after_intro x
[ -s CD.CMP ] || e2e_fail "no CD.CMP: $(ls)"
[ ! -e CD.DBF ] || e2e_fail "CD.DBF left behind"
[ ! -e FIELDS.DBF ] || e2e_fail "FIELDS.DBF copied into the catalogue folder"
echo "install: ok"
