#!/usr/bin/env bash
# Printing through a real CUPS queue: a private cupsd of the test's own, on
# a port and in folders of its own, with a queue that renders text jobs to
# PDF as a page printer does, each job written to a file. DISCOTEL prints
# through "|lp"; each printout must be one job, the six-CD short report two
# pages (no blank first sheet), and the record sheet's count line the line
# it makes on paper.
#
# The queue is not a cups-pdf one: that backend reads its settings only
# from /etc/cups/cups-pdf.conf and writes each PDF into the job owner's home
# (/root/PDF for root) or /var/spool/cups-pdf, outside any private cupsd.
# The queue here takes the same text-to-PDF filters (texttopdf, pdftopdf)
# and the file device writes the PDF into the test's folder.
# Arguments: the discotel program, the source folder.
set -u
program=$1
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

e2e_work_folder

cups=$work/cups
mkdir -p "$cups"/{etc,spool,tmp,cache,state,log,out}
# The filters run as lp: they go through the folders to their own.
chmod 711 "$work" "$cups"
chmod 1777 "$cups/tmp"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
server=127.0.0.1:$port
cat >"$cups/etc/cupsd.conf" <<CONF
Listen $server
ServerName 127.0.0.1
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$cups/etc/cups-files.conf" <<CONF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/tmp
CacheDir $cups/cache
StateDir $cups/state
ErrorLog $cups/log/error_log
AccessLog $cups/log/access_log
PageLog $cups/log/page_log
Printcap $cups/printcap
FileDevice Yes
SystemGroup root
CONF

cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" &
cupsd_pid=$!
# The scheduler goes with the test, however it ends.
trap 'kill "$cupsd_pid" 2>/dev/null; wait "$cupsd_pid" 2>/dev/null; e2e_cleanup' EXIT

for ((i = 0; i < 100; i++)); do
  lpstat -h "$server" -r 2>/dev/null | grep -q "is running" && break
  kill -0 "$cupsd_pid" 2>/dev/null || e2e_fail "cupsd did not start: $(cat "$cups/log/error_log" 2>/dev/null)"
  sleep 0.1
done
lpadmin -h "$server" -p PDF -E -v "file://$cups/out/job.pdf" \
  -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd 2>/dev/null || e2e_fail "lpadmin failed"

# The jobs the queue has finished.
completed() { lpstat -h "$server" -W completed -o PDF | grep -c '^PDF-'; }
# Waits until the queue holds no job and `completed` reaches $1.
wait_jobs() {
  for ((i = 0; i < 300; i++)); do
    [ -z "$(lpstat -h "$server" -o PDF)" ] && [ "$(completed)" = "$1" ] && return
    sleep 0.1
  done
  e2e_fail "the queue did not finish job $1: $(grep -v '^D' "$cups/log/error_log" | tail -n 20)"
}
# The PDF's text. texttopdf embeds its font without a Unicode map; its
# glyphs stand in the font's standard order, where ASCII 32 to 126 are
# glyphs 3 to 97, which pdftotext then gives as character codes.
pdf_text() {
  local text
  text=$(pdftotext -layout "$1" -)
  if ! grep -q "DISCOTEL" <<<"$text"; then
    text=$(printf '%s' "$text" | LC_ALL=C tr '\003-\011\013\015-\141' '\040-\046\050\052-\176')
  fi
  printf '%s\n' "$text"
}

# --- Six CDs, the first with twelve songs.
unset DISCOTEL_PRINTER
e2e_start_at_menu "$program"
cp CD.DBF "$E2E_DIR/empty.dbf"
e2e_leave_menu
python3 - "$E2E_LIB" "$E2E_DIR/empty.dbf" CD.DBF <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from dbf_rows import write_table
first = dict(ARTIST="ABBA", TITLE="GOLD", CATALOG=7, NO_OF_TRAK=12, PRICE=15.99, FORMAT="ADD")
for n in range(1, 13):
    first["SONG%d" % n] = "SONG %d" % n
    first["MINSEC%d" % n] = 3.05
cds = [first] + [dict(ARTIST="BAND %d" % i, TITLE="ALBUM %d" % i, CATALOG=100 + i) for i in range(2, 7)]
write_table(sys.argv[2], sys.argv[3], cds)
PY
rm -f CD.CMP CD_*.NTX

export DISCOTEL_PRINTER="|lp -h $server -d PDF"
e2e_start_at_menu "$program"

# --- The short report: one job of two pages.
e2e_send Right
e2e_wait_for "Short Report"
e2e_send Down Enter
e2e_wait_for "Index on:"
e2e_send Enter
e2e_wait_gone "Index on:"
e2e_wait_for "Short Report"
wait_jobs 1
cp "$cups/out/job.pdf" report.pdf
pages=$(pdfinfo report.pdf | awk '/^Pages:/ { print $2 }')
[ "$pages" = 2 ] || e2e_fail "the six-CD short report made $pages pages, not 2"
pdf_text report.pdf | grep -q "<END OF REPORT>" || e2e_fail "the report's end line is not in the PDF"

# --- The record sheet of the first CD: one job more.
e2e_send Left
e2e_wait_for "Add A Record"
e2e_send Down Down Down Enter
e2e_wait_for "Print Which Record?"
e2e_send Home Enter  # ABBA
e2e_wait_gone "Print Which Record?"
wait_jobs 2
cp "$cups/out/job.pdf" sheet.pdf
# The count stands on the label's trailing blank, as on paper.
pdf_text sheet.pdf | grep -q "Number of Songs:12  *Purchase Price: \$15.99" ||
  e2e_fail "the count line is not as printed: $(pdf_text sheet.pdf | grep Songs)"
pdf_text sheet.pdf | grep -q "12 SONG 12 " || e2e_fail "the twelfth song is not on the sheet"
e2e_leave_menu
[ "$(completed)" = 2 ] || e2e_fail "$(completed) jobs for two printouts"
echo "cups: 2 jobs; short report of 6 CDs: $pages pages; $(pdf_text sheet.pdf | grep -o 'Number of Songs:12')"
