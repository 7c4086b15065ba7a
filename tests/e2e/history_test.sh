#!/usr/bin/env bash
# The catalogue's history through the whole program: a generation kept at
# import and at shut-down, none for a run that changed nothing; history and
# history diff; restore --only removed after a delete and after a zap; a
# whole restore and its undo; DISCOTEL_KEEP; a bit flipped in CD.CMP in
# place refused at start-up and by export with the good generation named,
# another catalogue's CD.CMP copied in accepted; bad input (a generation
# that is no archive, a damaged generation, a name that is none, a history
# folder that is a file, DISCOTEL_KEEP=abc).
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
cp "$source_dir/data/FIELDS.DBF" .

generations() { ls CD.HISTORY 2>/dev/null | grep -c '\.CMP$'; }
newest() { ls CD.HISTORY | grep '^2.*\.CMP$' | sort | tail -1 | sed 's/\.CMP$//'; }
expect_generations() { [ "$(generations)" = "$1" ] || e2e_fail "$(generations) generations, expected $1: $(ls CD.HISTORY)"; }
export_now() { "$program" export --order catalog; }
start() {
  e2e_start 25 80 "$program"
  e2e_wait_for "Press Any Key to Continue"
  e2e_send Enter
  e2e_wait_for "Add A Record"
}
leave() {
  e2e_send Escape
  e2e_wait_for "Press ESCape To Confirm Exit"
  e2e_send Escape
  e2e_expect_exit 0 30
}

cat >a.csv <<'EOF'
ARTIST,TITLE,CATALOG,PRICE
ABBA,Gold,1001,12.50
BEATLES,Help,1002,9.99
CREAM,Wheels,1003,7.00
EOF
cat >b.csv <<'EOF'
ARTIST,TITLE,CATALOG,PRICE
DEEP PURPLE,Machine Head,1004,8.00
DEEP PURPLE,Machine Head,1004,8.00
EOF

# --- Import: the first makes no generation (there was no CD.CMP), the
# second keeps the first's catalogue.
"$program" import a.csv >/dev/null || e2e_fail "first import"
expect_generations 0
export_now >after_a.csv
"$program" import b.csv >/dev/null || e2e_fail "second import"
expect_generations 1
g_a=$(newest)
[ -f CD.HISTORY/MANIFEST ] || e2e_fail "no manifest"
export_now >after_b.csv

# --- A run that changes nothing makes no generation and leaves CD.CMP's bytes.
cp CD.CMP "$E2E_DIR/before_run.cmp"
start
leave
expect_generations 1
cmp -s CD.CMP "$E2E_DIR/before_run.cmp" || e2e_fail "an unchanged run rewrote CD.CMP"
[ ! -e CD.HISTORY/OPENED.CMP ] || e2e_fail "the set-aside archive is left after the run"

# --- history: newest first, CDs and what the one after it changed.
out=$("$program" history) || e2e_fail "history failed"
echo "$out" | grep -q "^$g_a .* 3 .* 2 .* 0 .* 0$" || e2e_fail "history: $out"
json=$("$program" history --format json)
echo "$json" | grep -qF "\"generation\": \"$g_a\", \"time\"" || e2e_fail "history json: $json"
echo "$json" | grep -qF '"cds": 3, "added": 2, "removed": 0, "changed": 0' || e2e_fail "history json: $json"
grep -q "^$g_a.CMP .* 3 2 0 0 [0-9a-f]*$" CD.HISTORY/MANIFEST || e2e_fail "no cached summary: $(cat CD.HISTORY/MANIFEST)"
# The cached summary is used: the same listing again.
[ "$("$program" history)" = "$out" ] || e2e_fail "the second listing differs"

# --- history diff: the two duplicates added, each once.
diff_out=$("$program" history diff) || e2e_fail "history diff failed"
[ "$(echo "$diff_out" | grep -c '^+ 1004  DEEP PURPLE / Machine Head$')" = 2 ] || e2e_fail "diff: $diff_out"
echo "$diff_out" | grep -q "0 removed, 2 added, 0 changed, 3 the same" || e2e_fail "diff: $diff_out"

# --- A delete on the screen, then restore --only removed.
start
e2e_send Down Down Enter
e2e_wait_for "Delete Which Record?"
e2e_send Enter  # ABBA, at once
e2e_wait_gone "Gold"
e2e_send Escape
e2e_wait_gone "Delete Which Record?"
leave
expect_generations 2
g_b=$(newest)
export_now | grep -q "ABBA" && e2e_fail "the delete did not delete"
"$program" history diff | grep -q '^- 1001  ABBA / Gold$' || e2e_fail "diff after the delete: $("$program" history diff)"
dry=$("$program" restore "$g_b" --only removed --dry-run) || e2e_fail "dry run failed"
echo "$dry" | grep -q "1 CDs appended" || e2e_fail "dry run: $dry"
expect_generations 2
"$program" restore "$g_b" --only removed >"$E2E_DIR/restore.out" || e2e_fail "restore --only removed"
expect_generations 3
[ "$(export_now | grep -c ABBA)" = 1 ] || e2e_fail "ABBA not back once"
[ "$(export_now | wc -l)" = "$(wc -l <after_b.csv)" ] || e2e_fail "restore --only removed: $(export_now)"

# --- A zap, then restore --only removed brings every CD back.
export_now >before_zap.csv
start
e2e_send M-u
e2e_wait_for "Check for Duplicates"
e2e_type z
e2e_wait_for "Continue?"
e2e_type y
e2e_wait_gone "Continue?"
e2e_wait_for "Check for Duplicates"
leave
[ "$(export_now | wc -l)" = 1 ] || e2e_fail "the zap left CDs"
g_zap=$(newest)
# One CD by its catalog number, then the rest: none twice.
out=$("$program" restore "$g_zap" --catalog 1002) || e2e_fail "restore --catalog: $out"
echo "$out" | grep -q "1 CDs appended" || e2e_fail "restore --catalog: $out"
[ "$(export_now | wc -l)" = 2 ] && export_now | grep -q "BEATLES" || e2e_fail "--catalog 1002: $(export_now)"
"$program" restore "$g_zap" --catalog 999 >/dev/null 2>&1 && e2e_fail "a catalog number G lacks was restored"
"$program" restore "$g_zap" --only removed >/dev/null || e2e_fail "restore after the zap"
export_now | sort >now.csv
sort before_zap.csv | cmp -s - now.csv || e2e_fail "after the zap's restore: $(cat now.csv)"

# --- Refused while the full-screen program has the folder.
start
"$program" restore "$g_zap" --dry-run >/dev/null 2>&1
[ $? = 3 ] || e2e_fail "restore ran beside the program"
leave

# --- A whole restore, and its undo.
export_now >before_whole.csv
out=$("$program" restore "$g_a") || e2e_fail "whole restore: $out"
export_now | cmp -s - after_a.csv || e2e_fail "the whole restore is not generation $g_a"
undo=$(echo "$out" | sed -n 's/.*`discotel restore \([^`]*\)` undoes.*/\1/p')
[ -n "$undo" ] || e2e_fail "no undo named: $out"
"$program" restore "$undo" >/dev/null || e2e_fail "undo"
export_now | cmp -s - before_whole.csv || e2e_fail "the undo is not the catalogue before the restore"
[ -f CD_ART.NTX ] || e2e_fail "the index files were not rebuilt"

# --- A bit flipped in CD.CMP in place, its time kept: refused with
# nothing written and the good generation named.
cp -p CD.CMP "$E2E_DIR/flip.ref"
python3 - <<'PY'
import os
size = os.path.getsize("CD.CMP")
with open("CD.CMP", "r+b") as f:
  f.seek(size // 2)
  b = f.read(1)
  f.seek(size // 2)
  f.write(bytes([b[0] ^ 0x08]))
PY
touch -r "$E2E_DIR/flip.ref" CD.CMP
find . -type f -exec md5sum {} + | sort >"$E2E_DIR/flip.before"
out=$("$program" export 2>&1 >/dev/null)
[ $? = 2 ] || e2e_fail "export of a damaged CD.CMP did not fail with 2"
echo "$out" | grep -q "is damaged: its bytes changed on the disk after DISCOTEL wrote it" || e2e_fail "export: $out"
echo "$out" | grep -q "discotel restore $(newest)" || e2e_fail "export names no generation: $out"
for command in "stats" "history diff" "restore $(newest) --only removed"; do
  $program $command >/dev/null 2>&1
  [ $? = 2 ] || e2e_fail "$command took a damaged CD.CMP"
done
e2e_start 25 80 "$program"
e2e_expect_exit 2 30
e2e_wait_for "is damaged"
e2e_wait_for "brings it back"
find . -type f -exec md5sum {} + | sort | cmp -s - "$E2E_DIR/flip.before" || e2e_fail "something was written"
# The generation it names brings the catalogue back.
"$program" restore "$(newest)" >/dev/null || e2e_fail "the named generation does not restore"
export_now | cmp -s - after_a.csv || e2e_fail "the named generation is not the one before the undo"

# --- Another catalogue's CD.CMP copied over it: accepted as before.
mkdir "$E2E_DIR/other"
cp FIELDS.DBF "$E2E_DIR/other/"
"$program" -C "$E2E_DIR/other" import "$work/a.csv" >/dev/null
cp "$E2E_DIR/other/CD.CMP" CD.CMP
export_now | cmp -s - after_a.csv || e2e_fail "a copied CD.CMP was not taken"

# --- DISCOTEL_KEEP.
count=$(generations)
out=$(DISCOTEL_KEEP=abc "$program" import b.csv 2>&1 >/dev/null) || e2e_fail "DISCOTEL_KEEP=abc stopped the import"
[ "$(echo "$out" | wc -l)" = 1 ] && echo "$out" | grep -q "DISCOTEL_KEEP=abc is not a number.*20 are kept" ||
  e2e_fail "DISCOTEL_KEEP=abc: $out"
expect_generations $((count + 1))
DISCOTEL_KEEP=0 "$program" import b.csv >/dev/null || e2e_fail "DISCOTEL_KEEP=0"
expect_generations $((count + 1))
DISCOTEL_KEEP=2 "$program" import b.csv >/dev/null || e2e_fail "DISCOTEL_KEEP=2"
# Two newest, and the newest of today (one of them): all older ones pruned.
expect_generations 2

# --- Bad input.
kept=$(newest)
echo "not an archive" >CD.HISTORY/2020-01-01T00-00-00.CMP
"$program" history | grep -q "^2020-01-01T00-00-00 .*cannot be read" || e2e_fail "history: $("$program" history)"
export_now >before_bad.csv
"$program" restore 2020-01-01T00-00-00 >/dev/null 2>&1
[ $? = 2 ] || e2e_fail "a generation that is no archive was restored"
"$program" restore no-such-thing 2>"$E2E_DIR/err" >/dev/null
[ $? = 64 ] && grep -q "is not the name of a generation" "$E2E_DIR/err" || e2e_fail "bad name: $(cat "$E2E_DIR/err")"
"$program" restore 2019-01-01T00-00-00 2>"$E2E_DIR/err" >/dev/null
[ $? = 2 ] && grep -q "there is no generation" "$E2E_DIR/err" || e2e_fail "missing: $(cat "$E2E_DIR/err")"
# A damaged generation (a bit flipped in place): refused, nothing changed.
python3 -c "
f = open('CD.HISTORY/$kept.CMP', 'r+b'); f.seek(40); b = f.read(1); f.seek(40); f.write(bytes([b[0] ^ 1]))"
# Its time put back as the manifest has it: the same file, other bytes.
python3 - "$kept" <<'PY'
import os, sys
name = sys.argv[1] + ".CMP"
for line in open("CD.HISTORY/MANIFEST"):
    w = line.split()
    if w[0] == name:
        ns = int(w[2])
        os.utime("CD.HISTORY/" + name, ns=(ns, ns))
PY
"$program" restore "$kept" 2>"$E2E_DIR/err" >/dev/null
[ $? = 2 ] && grep -q "is damaged" "$E2E_DIR/err" || e2e_fail "damaged generation: $(cat "$E2E_DIR/err")"
export_now | cmp -s - before_bad.csv || e2e_fail "a refused restore changed the catalogue"
rm CD.HISTORY/2020-01-01T00-00-00.CMP

# A history folder that is a file: the import still saves, with a note;
# the program still starts and ends.
mv CD.HISTORY "$E2E_DIR/history"
echo "a file" >CD.HISTORY
out=$("$program" import b.csv 2>&1 >/dev/null) || e2e_fail "a history file stopped the import"
echo "$out" | grep -q "CD.HISTORY is a file" || e2e_fail "no note: $out"
"$program" history >/dev/null 2>"$E2E_DIR/err" && e2e_fail "history on a file"
grep -q "is a file" "$E2E_DIR/err" || e2e_fail "history: $(cat "$E2E_DIR/err")"
start
leave
[ -f CD.CMP ] || e2e_fail "no CD.CMP after a run with a history file"
rm CD.HISTORY
echo "history: ok"
