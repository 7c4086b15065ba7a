"""Independent reader and writer of DBF tables for the table store's tests.

  dbf_oracle.py dump FILE    prints the fields and every record as dbfread reads them
  dbf_oracle.py write FILE   writes a small catalogue with python3-dbf, fields in another order
"""
import sys


def dump(path):
    import dbfread
    table = dbfread.DBF(path, encoding="cp437", char_decode_errors="strict", load=True)
    for f in table.fields:
        print("field %s %s %d %d" % (f.name, f.type, f.length, f.decimal_count))
    decimals = {f.name: f.decimal_count for f in table.fields}
    for record in table.records:
        cells = []
        for name, value in record.items():
            if isinstance(value, float):
                value = "%.*f" % (decimals[name], value)
            cells.append("%s=%s" % (name, value))
        print("record " + "|".join(cells))
    print("deleted %d" % len(table.deleted))


def write(path):
    import dbf
    table = dbf.Table(path, "MINSEC1 N(5,2); SONG1 C(40); CATALOG N(10,0); TITLE C(40); "
                      "ARTIST C(40); LENGTH N(7,2); NO_OF_TRAK N(2,0)", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    table.append((3.45, "INTRO", 1, "FIRST ALBUM", "ABBA", 3.45, 1))
    table.append((4.05, "SONG", 2, "SECOND", "BEATLES", 4.05, 1))
    table.append((0, "", 3, "THIRD", "CREAM", 0, 0))
    table.close()


if __name__ == "__main__":
    {"dump": dump, "write": write}[sys.argv[1]](sys.argv[2])
