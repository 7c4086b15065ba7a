#!/usr/bin/env bash
# The exchange as a collector uses it: a catalogue whose catalog numbers
# are out of record order exported and imported into a new folder gives
# the same export and the same proposal in the record form; a Discogs
# export imported after it is numbered on from the highest number, and the
# form proposes the number after its last row; the spreadsheet export reads
# back with its accents; a folder with no catalogue exports a template.
# Arguments: the discotel program, the source folder.
set -u
program=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
mkdir first second template
for folder in first second template; do cp "$source_dir/data/FIELDS.DBF" "$folder"; done

# The record form's proposal in FOLDER, into $proposed: the catalog number
# it shows; Esc stores the empty CD and N ends the adding.
proposal() {
  cd "$work/$1" || e2e_fail "no folder $1"
  e2e_start_at_menu "$program"
  e2e_send Enter
  e2e_wait_for "[DISCOTEL 3.1]"
  e2e_capture
  proposed=$(e2e_text_at 2 68 10)
  proposed=${proposed// /}
  e2e_send Escape
  e2e_wait_for "Add another CD to Discotel 3.1 ?"
  e2e_type "n"
  e2e_leave_menu
  cd "$work" || exit 1
}

printf 'ARTIST,TITLE,CATALOG\r\nCREAM,ONE,12\r\nABBA,TWO,3\r\nZAPPA,THREE,40\r\nMOT\xc3\x96RHEAD,FOUR,7\r\nBJ\xc3\x96RK,FIVE,25\r\n' >cds.csv
"$program" -C first import ../cds.csv >/dev/null || e2e_fail "the first import failed"
"$program" -C first export -o ../first.csv || e2e_fail "export of the first folder"
"$program" -C second import ../first.csv >/dev/null || e2e_fail "import into the second folder"
"$program" -C second export -o ../second.csv || e2e_fail "export of the second folder"
cmp -s first.csv second.csv || e2e_fail "the round trip changed the export: $(diff first.csv second.csv)"
[ "$(sed -n 2p first.csv | cut -d, -f1,5)" = "CREAM,12" ] || e2e_fail "not in record order: $(head -3 first.csv)"
proposal first
[ "$proposed" = 26 ] || e2e_fail "the first folder proposes $proposed"
proposal second
[ "$proposed" = 26 ] || e2e_fail "the second folder proposes $proposed, the first 26"

out=$("$program" -C second import "$source_dir/tests/data/discogs_collection.csv") || e2e_fail "Discogs import: $out"
grep -qF "catalog numbers 41 to 60" <<<"$out" || e2e_fail "Discogs rows not numbered from 41: $out"
proposal second
[ "$proposed" = 61 ] || e2e_fail "after the Discogs rows the form proposes $proposed, not 61"

"$program" -C second export --format xlsx -o ../cds.xlsx || e2e_fail "xlsx export"
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
read_back=$("$python" -c "
import openpyxl
sheet = openpyxl.load_workbook('cds.xlsx').active
artists = [row[0].value for row in sheet.iter_rows(min_row=2)]
print(sheet.max_row, sheet.freeze_panes, 'SIGUR RóS' in artists, 'MOTÖRHEAD' in artists, sheet['E2'].value)
") || e2e_fail "the spreadsheet cannot be read: $read_back"
# The header row and 27 CDs: 5, the empty one Esc stored, 20 from
# Discogs, and the second empty one.
[ "$read_back" = "28 A2 True True 12" ] || e2e_fail "the spreadsheet read back: $read_back"

before=$(ls -A template)
out=$("$program" -C template export) || e2e_fail "export of a folder with no catalogue: $out"
[ "$(printf '%s' "$out" | tr -d '\r' | wc -l)" = 0 ] && [[ $out == ARTIST,TITLE,* ]] ||
  e2e_fail "not the header row alone: $out"
[ "$(ls -A template)" = "$before" ] || e2e_fail "the template export wrote into the folder: $(ls -A template)"
echo "exchange round trip: ok"
