"""Independent check of a spreadsheet export: the table read with
python3-dbfread, the workbook with python3-openpyxl, compared cell by cell.

  xlsx_oracle.py TABLE.DBF EXPORT.xlsx

Prints "ok" and exits 0 when the workbook holds a header row of field names
frozen at the top, then every live record of the table in record order:
text as text, RELEASE as a number where it is digits, PURCHASE as a date
where it is a valid MM/DD/YY date and as text where not, PRICE in a
currency format, LENGTH and the song times as [m]:ss durations whose sum is
LENGTH where the table's LENGTH is the songs' total, song cells past
NO_OF_TRAK empty.
"""
import datetime
import sys

import dbfread
import openpyxl

FIELDS = ["ARTIST", "TITLE", "LABEL", "TYPE", "CATALOG", "RELEASE", "LENGTH",
          "NO_OF_TRAK", "DOLBY", "FORMAT", "PURCHASE", "PRICE"]
SONGS = [name for slot in range(1, 51) for name in ("SONG%d" % slot, "MINSEC%d" % slot)]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def seconds_of(minsec):
    """Minutes.seconds (3.45, or 3.75 for 255 seconds) as seconds."""
    hundredths = round((minsec or 0) * 100)
    return hundredths // 100 * 60 + hundredths % 100


def purchase_date(text):
    try:
        date = datetime.datetime.strptime(text, "%m/%d/%y")
    except ValueError:
        return None
    return date if len(text) == 8 else None


def main(table_path, xlsx_path):
    table = dbfread.DBF(table_path, encoding="cp437", char_decode_errors="strict", load=True)
    records = list(table.records)
    sheet = openpyxl.load_workbook(xlsx_path).active
    rows = list(sheet.iter_rows())
    header = [cell.value for cell in rows[0]]
    if header != FIELDS + SONGS:
        fail("header row: %r" % header)
    if not all(cell.font.b for cell in rows[0]):
        fail("the header row is not bold")
    if sheet.freeze_panes != "A2":
        fail("frozen panes at %r, not below the header row" % sheet.freeze_panes)
    if len(rows) - 1 != len(records):
        fail("%d rows for %d records" % (len(rows) - 1, len(records)))

    for number, (record, row) in enumerate(zip(records, rows[1:]), 1):
        where = "CD %d (%s)" % (number, record["ARTIST"])
        cells = dict(zip(header, row))
        songs = int(record["NO_OF_TRAK"] or 0)
        for name in FIELDS + SONGS:
            cell = cells[name]
            value = record[name]
            slot = int(name.lstrip("SONGMINEC")) if name in SONGS else 0
            if slot > songs or value == "":
                if cell.value is not None:
                    fail("%s: %s holds %r, should be empty" % (where, name, cell.value))
                continue
            if name == "LENGTH" or name.startswith("MINSEC"):
                expected = datetime.timedelta(seconds=seconds_of(value))
                if cell.number_format != "[m]:ss" or not isinstance(cell.value, datetime.timedelta):
                    fail("%s: %s is %r as %r, not a duration" % (where, name, cell.value, cell.number_format))
                if abs(cell.value - expected) > datetime.timedelta(milliseconds=1):
                    fail("%s: %s is %r, the table holds %r" % (where, name, cell.value, value))
            elif name == "PURCHASE":
                date = purchase_date(value)
                if date is None and (cell.data_type != "s" or cell.value != value):
                    fail("%s: PURCHASE %r is %r, not its text" % (where, value, cell.value))
                if date is not None and (cell.value != date or cell.number_format != "mm/dd/yy"):
                    fail("%s: PURCHASE %r is %r as %r" % (where, value, cell.value, cell.number_format))
            elif name == "RELEASE" and value.isdigit():
                if cell.data_type != "n" or cell.value != int(value):
                    fail("%s: RELEASE %r is %r, not a number" % (where, value, cell.value))
            elif isinstance(value, str):
                if cell.data_type != "s" or cell.value != value.rstrip(" "):
                    fail("%s: %s is %r, the table holds %r" % (where, name, cell.value, value))
            else:
                if cell.data_type != "n" or abs(cell.value - (value or 0)) > 1e-9:
                    fail("%s: %s is %r, the table holds %r" % (where, name, cell.value, value))
                if name == "PRICE" and "$" not in cell.number_format:
                    fail("%s: PRICE in %r, not a currency format" % (where, cell.number_format))
        # The durations add up: the songs' cells sum to LENGTH's cell where the
        # table's total is the songs' total.
        total = sum((cells["MINSEC%d" % slot].value for slot in range(1, songs + 1)), datetime.timedelta())
        if sum(seconds_of(record["MINSEC%d" % slot]) for slot in range(1, songs + 1)) == \
                seconds_of(record["LENGTH"]) and abs(total - cells["LENGTH"].value) > datetime.timedelta(milliseconds=1):
            fail("%s: the songs add up to %r, LENGTH is %r" % (where, total, cells["LENGTH"].value))
    print("ok")


if __name__ == "__main__":
    main(*sys.argv[1:3])
