"""Independent check of an export: the table read with python3-dbfread,
the export with python3's own csv and json modules, compared field by field.

  exchange_oracle.py TABLE.DBF EXPORT.csv EXPORT.json

Prints "ok" and exits 0 when both exports hold every live record of the
table in artist/title order, all fields, songs up to NO_OF_TRAK only; in
the JSON, LENGTH and each song's time as {"time": "m:ss", "seconds": n}.
"""
import csv
import json
import sys

import dbfread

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


def time_of(seconds):
    return "%d:%02d" % (seconds // 60, seconds % 60)


def main(table_path, csv_path, json_path):
    table = dbfread.DBF(table_path, encoding="cp437", char_decode_errors="strict", load=True)
    decimals = {f.name: f.decimal_count for f in table.fields}
    widths = {f.name: f.length for f in table.fields}
    # Artist/title order: the stored text at full width, by CP437 code.
    def key(record):
        return tuple(record[name].encode("cp437").ljust(widths[name]) for name in ("ARTIST", "TITLE"))
    records = sorted(table.records, key=key)

    with open(csv_path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if rows[0] != FIELDS + SONGS:
        fail("CSV header: %r" % rows[0])
    if len(rows) - 1 != len(records):
        fail("CSV has %d rows for %d records" % (len(rows) - 1, len(records)))
    with open(json_path, encoding="utf-8") as f:
        cds = json.load(f)
    if len(cds) != len(records):
        fail("JSON has %d CDs for %d records" % (len(cds), len(records)))

    for number, (record, row, cd) in enumerate(zip(records, rows[1:], cds), 1):
        where = "CD %d (%s)" % (number, record["ARTIST"])
        cells = dict(zip(rows[0], row))
        songs = int(record["NO_OF_TRAK"] or 0)
        if list(cd.keys()) != FIELDS + ["songs"]:
            fail("%s: JSON keys %r" % (where, list(cd.keys())))
        for name in FIELDS + SONGS:
            value = record[name]
            slot = int(name.lstrip("SONGMINEC")) if name in SONGS else 0
            if slot > songs:
                if cells[name] != "":
                    fail("%s: %s is %r past the song count" % (where, name, cells[name]))
                continue
            if isinstance(value, str):
                expected = value
            else:
                expected = "%.*f" % (decimals[name], value or 0)
            if cells[name] != expected:
                fail("%s: CSV %s is %r, the table holds %r" % (where, name, cells[name], expected))
            if slot:
                continue
            got = cd[name]
            if name == "LENGTH":
                seconds = seconds_of(value)
                if got != {"time": time_of(seconds), "seconds": seconds}:
                    fail("%s: JSON LENGTH is %r, the table holds %r" % (where, got, value))
                continue
            if isinstance(value, str) and got != value:
                fail("%s: JSON %s is %r, the table holds %r" % (where, name, got, value))
            if not isinstance(value, str) and abs(got - (value or 0)) > 1e-9:
                fail("%s: JSON %s is %r, the table holds %r" % (where, name, got, value))
        if len(cd["songs"]) != songs:
            fail("%s: JSON has %d songs, NO_OF_TRAK %d" % (where, len(cd["songs"]), songs))
        for slot, song in enumerate(cd["songs"], 1):
            if list(song.keys()) != ["title", "time", "seconds"]:
                fail("%s: song %d keys %r" % (where, slot, list(song.keys())))
            if song["title"] != record["SONG%d" % slot]:
                fail("%s: song %d title %r" % (where, slot, song["title"]))
            seconds = seconds_of(record["MINSEC%d" % slot])
            if song["time"] != time_of(seconds) or song["seconds"] != seconds:
                fail("%s: song %d time %r, %r seconds" % (where, slot, song["time"], song["seconds"]))
    print("ok")


if __name__ == "__main__":
    main(*sys.argv[1:4])
