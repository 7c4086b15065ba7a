#!/usr/bin/env bash
# The Debian package made by CPack from the build: its name, version and
# dependencies (taken from the built program), the files it holds, a
# program that runs from it, hardened; lintian finds no error or warning.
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
# The lookups' and the spreadsheet export's libraries, which the program links.
[[ $depends == *libcurl* && $depends == *libdiscid* ]] || fail "dependencies lack libcurl or libdiscid: $depends"
[[ $depends == *libxlsxwriter* ]] || fail "dependencies lack libxlsxwriter: $depends"
# The program opens those by SONAME when a feature runs, so dpkg-shlibdeps
# does not see them: the package that installs each must be a dependency.
sonames=$(sed -n 's/^DISCOTEL_FEATURE_SONAMES:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' ' ')
[ -n "$sonames" ] || fail "the build names no libraries opened at run time"
for soname in $sonames; do
  owner=$(dpkg -S "*/$soname" | head -n 1 | cut -d: -f1)
  [ -n "$owner" ] || fail "no package installs $soname"
  tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -qx "$owner" ||
    fail "dependencies lack $owner, which installs $soname: $depends"
done

[ "$(dpkg-deb -f "$deb" Suggests)" = cups-client ] || fail "suggests: $(dpkg-deb -f "$deb" Suggests)"

# Regular files with their modes and owners.
files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $1, $2, $6 }' | sort)
expected="-rw-r--r-- root/root ./usr/share/discotel/FIELDS.DBF
-rw-r--r-- root/root ./usr/share/doc/discotel/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/discotel/copyright
-rw-r--r-- root/root ./usr/share/man/man1/discotel.1.gz
-rwxr-xr-x root/root ./usr/bin/discotel"
[ "$files" = "$(sort <<<"$expected")" ] || fail "files in the package:
$files"

dpkg-deb -x "$deb" "$out/root" || fail "dpkg-deb -x"
[ "$("$out/root/usr/bin/discotel" --version | head -n 1)" = "DISCOTEL 3.10" ] || fail "the packaged program does not run"
gzip -dc "$out/root/usr/share/man/man1/discotel.1.gz" | cmp -s - "$source_dir/app/discotel.1" ||
  fail "the packaged manual page differs from app/discotel.1"
cmp -s "$out/root/usr/share/discotel/FIELDS.DBF" "$source_dir/data/FIELDS.DBF" || fail "FIELDS.DBF differs"

# Debian's checker: no error and no warning, and none of its notes about
# a hardening flag left out.
lintian -I "$deb" >"$out/lintian.log" 2>"$out/lintian.err"
lint_status=$?
problems=$(grep -E '^[EW]: |hardening-' "$out/lintian.log")
[ -z "$problems" ] || fail "lintian: $problems"
[ $lint_status = 0 ] || fail "lintian status $lint_status: $(cat "$out/lintian.log" "$out/lintian.err")"
sed 's/^/lintian: /' "$out/lintian.log"

# Hardened as Debian's own programs are.
program=$out/root/usr/bin/discotel
dynamic=$(readelf -d "$program")
grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "not a position-independent executable"
grep -qE 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" || fail "not bound at start-up (-z now)"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no read-only relocations (-z relro)"
symbols=$(readelf --dyn-syms -W "$program")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protection"
grep -qE ' __[a-z_]+_chk(@|$)' <<<"$symbols" || fail "no fortified C library calls"

# The licence in Debian's machine-readable copyright format: LICENSE's
# text, and the changelog in Debian's format, compressed without a name
# or a time.
doc=$out/root/usr/share/doc/discotel
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright: $(head -n 1 "$doc/copyright")"
grep -qx 'Copyright: 2026 the DISCOTEL authors' "$doc/copyright" || fail "copyright: no Copyright line"
grep -qx 'Copyright (c) 2026 the DISCOTEL authors' "$source_dir/LICENSE" || fail "LICENSE: no copyright line"
licence=$(sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | sed 's/^$/./; s/^/ /')
[ -n "$licence" ] && [ "$(tail -n "$(wc -l <<<"$licence")" "$doc/copyright")" = "$licence" ] ||
  fail "the licence text of copyright differs from LICENSE"
gzip -dc "$doc/changelog.gz" >"$out/changelog" || fail "changelog.gz does not expand"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = 3.10 ] || fail "changelog: $(cat "$out/changelog")"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Maintainer)" = "$(dpkg-deb -f "$deb" Maintainer)" ] ||
  fail "the changelog's signature differs from the Maintainer field"
[[ $(dpkg-deb -f "$deb" Maintainer) != *@localhost* ]] || fail "maintainer: $(dpkg-deb -f "$deb" Maintainer)"
[ "$(od -An -tx1 -j3 -N5 "$doc/changelog.gz" | tr -d ' ')" = 0000000000 ] ||
  fail "changelog.gz carries a name or a time"
echo "package: ok"
