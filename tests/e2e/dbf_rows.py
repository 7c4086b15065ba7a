"""Writes CDs into a copy of an empty CD.DBF, for the end-to-end tests.

The field layout is read from the empty table's own header, so the tests
need no knowledge of the structure beyond the field names they fill.
"""
import struct


def write_table(empty_path, out_path, cds):
    """Writes the records of `cds` (dicts of field name to value) after the
    header of the table at `empty_path` into `out_path`."""
    head = open(empty_path, "rb").read()
    header_len, record_len = struct.unpack_from("<HH", head, 8)
    fields, at = {}, 1
    for off in range(32, header_len - 1, 32):
        name = head[off:off + 11].split(b"\0")[0].decode()
        width, decimals = head[off + 16], head[off + 17]
        fields[name] = (at, width, decimals, chr(head[off + 11]))
        at += width

    def record(values):
        rec = bytearray(b" " * record_len)
        for name, value in values.items():
            at, width, decimals, kind = fields[name]
            if kind == "N":
                text = ("%*.*f" % (width, decimals, value)).encode()
            else:
                text = value.ljust(width).encode("cp437")
            rec[at:at + width] = text
        return bytes(rec)

    body = b"".join(record(cd) for cd in cds)
    out = bytearray(head[:header_len]) + body + b"\x1a"
    struct.pack_into("<I", out, 4, len(cds))
    open(out_path, "wb").write(out)
