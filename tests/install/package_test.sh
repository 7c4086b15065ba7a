#!/usr/bin/env bash
# The Debian package made by CPack from the build: its name, version and
# dependencies (taken from the built program), the files it holds, and a
# program that runs from it.
# Arguments: the build folder, the source folder.
set -u
build=$1
source_dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$out/cpack.log")"
debs=("$out"/discotel_3.10_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "no single discotel_3.10_*.deb: $(ls "$out")"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = discotel ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = 3.10 ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libncursesw6* && $depends == *libc6* ]] || fail "dependencies: $depends"
# The lookups' libraries, which the program links.
[[ $depends == *libcurl* && $depends == *libdiscid* ]] || fail "dependencies lack libcurl or libdiscid: $depends"

# Regular files with their modes and owners.
files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $1, $2, $6 }' | sort)
expected="-rw-r--r-- root/root ./usr/share/discotel/FIELDS.DBF
-rw-r--r-- root/root ./usr/share/man/man1/discotel.1.gz
-rwxr-xr-x root/root ./usr/bin/discotel"
[ "$files" = "$(sort <<<"$expected")" ] || fail "files in the package:
$files"

dpkg-deb -x "$deb" "$out/root" || fail "dpkg-deb -x"
[ "$("$out/root/usr/bin/discotel" --version)" = "DISCOTEL 3.10" ] || fail "the packaged program does not run"
gzip -dc "$out/root/usr/share/man/man1/discotel.1.gz" | cmp -s - "$source_dir/app/discotel.1" ||
  fail "the packaged manual page differs from app/discotel.1"
cmp -s "$out/root/usr/share/discotel/FIELDS.DBF" "$source_dir/data/FIELDS.DBF" || fail "FIELDS.DBF differs"
echo "package: ok"
