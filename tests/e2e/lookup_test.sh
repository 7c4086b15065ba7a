#!/usr/bin/env bash
# discotel lookup --toc ... --add against a web service on 127.0.0.1 (a
# python3 http.server serving the disc ID answer as a file), then the
# full-screen program finds the CD in the edit chooser with its songs.
# Arguments: the discotel program, the source folder.
set -u
program=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder
cp "$source_dir/data/FIELDS.DBF" .

# The web service: the answer at the disc ID's path (http.server leaves the
# query out when it looks for the file), on a free port it writes down.
service=$E2E_DIR/service
mkdir -p "$service/ws/2/discid"
cp "$source_dir/exchange/testdata/discid.json" "$service/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-"
python3 - "$service" "$E2E_DIR/port" >"$E2E_DIR/service.log" 2>&1 <<'PY' &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[2] + ".part", sys.argv[2])
server.serve_forever()
PY
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; e2e_cleanup' EXIT
port=$(e2e_wait_file port "the local web service did not start" 10)

export DISCOTEL_MUSICBRAINZ=http://127.0.0.1:$port/ws/2
out=$("$program" lookup --toc "1 6 95462 150 15363 32314 46592 63414 80489" --add 1 2>&1) ||
  e2e_fail "lookup --add failed: $out"
[ "$out" = "added CD 1: BJÖRK EXAMPLE & THE TEST BAND: LóDZ NIGHTS, 6 songs, 21.11" ] ||
  e2e_fail "lookup --add said: $out"
grep -q "GET /ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-?inc=artist-credits+labels+recordings&fmt=json" \
  "$E2E_DIR/service.log" || e2e_fail "the web service was not asked for the disc: $(cat "$E2E_DIR/service.log")"

e2e_start 25 80 "$program"
e2e_wait_for "Press Any Key to Continue"
e2e_send Enter
e2e_wait_for "Add A Record"
e2e_send Down Enter
e2e_wait_for "Edit Which Record?"
e2e_wait_for "BJÖRK EXAMPLE & THE TEST"
e2e_screen | grep -qF "LóDZ NIGHTS" || e2e_fail "the chooser lacks the title: $(e2e_screen)"
e2e_send Enter
e2e_wait_for "[DISCOTEL 3.1]"
e2e_wait_for "Total Time:   21.11"
e2e_send PgDn
e2e_wait_for "Song Titles"
for song in OPENING "BELL  SONG" "CAFÉ ZUBR" "FROM THE RECORDING" "A TITLE WELL BEYOND THE FORTY CHARACTERS" CLOSING; do
  e2e_screen | grep -qF "$song" || e2e_fail "the song pages lack $song: $(e2e_screen)"
done
e2e_screen | grep -qF "3.23" || e2e_fail "the song pages lack the first song's time: $(e2e_screen)"
e2e_send PgDn
e2e_wait_for "Edit Which Record?"
e2e_send Escape
e2e_wait_gone "Edit Which Record?"
e2e_wait_for "Add A Record"
e2e_send Escape
e2e_wait_for "Press ESCape To Confirm Exit"
e2e_send Escape
e2e_expect_exit 0
echo "lookup: ok"
