#!/usr/bin/env python3
"""Writes facilities/cp437_approximations.inc: the closest CP437 form of the
characters CP437 lacks, the compositions of a letter and a combining mark,
and the ranges of combining marks and invisible format characters.

Reads UnicodeData.txt (Debian's unicode-data package) and the CP437 table in
facilities/cp437.cpp. Run it from the checkout when either changes:

    scripts/cp437-approximations.py [/usr/share/unicode/UnicodeData.txt]

A character's form: the character itself where CP437 has it; otherwise its
decomposition (canonical or compatibility) with the combining marks dropped,
each part in its own closest form; otherwise the letter a Latin letter with
a stroke, hook or bar is named after ("LATIN SMALL LETTER L WITH STROKE" is
l); otherwise the plain forms listed below. A character with none of these
has no form.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
OUTPUT = os.path.join(ROOT, "facilities", "cp437_approximations.inc")

# The blocks whose characters get a form. Beyond them only what these
# decompose to matters.
BLOCKS = [
    (0x00A0, 0x00FF),  # Latin-1 Supplement
    (0x0100, 0x017F),  # Latin Extended-A
    (0x0180, 0x024F),  # Latin Extended-B
    (0x0250, 0x02FF),  # IPA extensions, spacing modifier letters
    (0x0370, 0x03FF),  # Greek and Coptic
    (0x1E00, 0x1EFF),  # Latin Extended Additional
    (0x1F00, 0x1FFF),  # Greek Extended
    (0x2000, 0x206F),  # General Punctuation
    (0x2070, 0x209F),  # superscripts and subscripts
    (0x20A0, 0x20CF),  # currency symbols
    (0x2100, 0x218F),  # letterlike symbols, number forms
    (0x2212, 0x2212),  # minus sign
    (0x2460, 0x24FF),  # enclosed alphanumerics
    (0xFB00, 0xFB06),  # Latin ligatures
    (0xFF01, 0xFF5E),  # full-width ASCII
]

# Plain forms of characters that neither decompose nor are named after a
# letter: typographic punctuation, letters written as two, a few symbols.
PLAIN = {
    0x00A6: "|", 0x00A8: '"', 0x00A9: "(C)", 0x00AD: "", 0x00AE: "(R)",
    0x00AF: "-", 0x00B4: "'", 0x00B8: ",", 0x00D7: "x",
    0x00D0: "D", 0x00F0: "d", 0x00DE: "TH", 0x00FE: "th",
    0x0131: "i", 0x0138: "k", 0x014A: "N", 0x014B: "n", 0x0152: "OE", 0x0153: "oe",
    0x0189: "D", 0x018F: "E", 0x0259: "e", 0x01F6: "Hv", 0x0195: "hv", 0x01A2: "OI", 0x01A3: "oi",
    0x01E2: "AE", 0x01E3: "ae", 0x01FC: "AE", 0x01FD: "ae", 0x1E9E: "SS",
    0x02B9: "'", 0x02BA: '"', 0x02BB: "'", 0x02BC: "'", 0x02BD: "'", 0x02C6: "^", 0x02C8: "'",
    0x02CB: "`", 0x02CC: ",", 0x02D0: ":", 0x02DC: "~",
    0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "-", 0x2015: "-",
    0x2016: "||", 0x2018: "'", 0x2019: "'", 0x201A: "'", 0x201B: "'",
    0x201C: '"', 0x201D: '"', 0x201E: '"', 0x201F: '"', 0x2020: "+", 0x2021: "+", 0x2023: ">",
    0x2030: "%", 0x2031: "%", 0x2032: "'", 0x2033: '"', 0x2034: "'''", 0x2035: "`",
    0x2039: "<", 0x203A: ">", 0x2043: "-", 0x2044: "/", 0x2052: "%", 0x2053: "~",
    0x200B: "", 0x200C: "", 0x200D: "", 0x200E: "", 0x200F: "", 0x2060: "",
    0x20AC: "EUR", 0x20A4: "L", 0x20A9: "W", 0x20B9: "Rs", 0x20BD: "R",
    0x2116: "No", 0x2117: "(P)", 0x2212: "-",
}

# The ranges of characters that are dropped where they cannot be composed:
# combining marks (Mn, Mc, Me) and invisible format characters (Cf), with
# the variation selectors among the marks.
DROPPED_CATEGORIES = {"Mn", "Mc", "Me", "Cf"}


def cp437_characters():
    """The Unicode characters CP437 has: code -> character, from cp437.cpp."""
    text = open(os.path.join(ROOT, "facilities", "cp437.cpp"), encoding="utf-8").read()
    low = re.search(r"kLow = \{(.*?)\};", text, re.S).group(1)
    high = re.search(r"kHigh = \{(.*?)\};", text, re.S).group(1)
    hexes = lambda block: [int(h, 16) for h in re.findall(r"0x([0-9A-F]{4})", re.sub(r"//.*", "", block))]
    low, high = hexes(low), hexes(high)
    assert len(low) == 32 and len(high) == 129
    table = {}
    for code in range(0x20, 0x7F):
        table[chr(code)] = code
    for i, ch in enumerate(high):
        table[chr(ch)] = 0x7F + i
    # Codes below 32 and 127 are glyphs of the screen: not a form to store
    # for a letter.
    del table[chr(high[0])]
    return table


def main():
    cp437 = cp437_characters()
    data = {}
    for line in open(SOURCE, encoding="utf-8"):
        fields = line.rstrip("\n").split(";")
        data[int(fields[0], 16)] = (fields[1], fields[2], fields[5])

    def is_mark(code):
        return code in data and data[code][1] in ("Mn", "Mc", "Me")

    def decomposition(code):
        if code not in data or not data[code][2]:
            return None
        parts = data[code][2].split()
        if parts[0].startswith("<"):
            parts = parts[1:]
        return [int(p, 16) for p in parts]

    letter_named = re.compile(r"^LATIN (CAPITAL|SMALL) LETTER ([A-Z]) WITH ")

    def form(code, depth=0):
        """The CP437 form as a list of codes, or None."""
        ch = chr(code)
        if ch in cp437:
            return [cp437[ch]]
        if code in PLAIN:
            out = []
            for c in PLAIN[code]:
                out.append(cp437[c])
            return out
        parts = decomposition(code)
        if parts and depth < 8:
            out = []
            for part in parts:
                if is_mark(part):
                    continue
                sub = form(part, depth + 1)
                if sub is None:
                    return None
                out += sub
            if out:
                return out
            return None  # only marks and spaces: no form of its own
        if code in data:
            named = letter_named.match(data[code][0])
            if named:
                letter = named.group(2)
                return [ord(letter if named.group(1) == "CAPITAL" else letter.lower())]
        return None

    forms = []
    for first, last in BLOCKS:
        for code in range(first, last + 1):
            if chr(code) in cp437 or code not in data:
                continue
            f = form(code)
            if f is not None:
                forms.append((code, f))

    # Canonical pairs of a letter and one mark, for text typed or pasted as
    # a letter followed by its accent.
    exclusions = set()
    for line in open(os.path.join(os.path.dirname(SOURCE), "CompositionExclusions.txt"), encoding="utf-8"):
        line = line.split("#")[0].strip()
        if line:
            exclusions.add(int(line.split()[0], 16))
    compositions = []
    for code, (name, category, decomp) in data.items():
        if not decomp or decomp.startswith("<") or code in exclusions:
            continue
        parts = [int(p, 16) for p in decomp.split()]
        if len(parts) == 2 and is_mark(parts[1]) and not is_mark(parts[0]) and code <= 0xFFFF:
            compositions.append((parts[0], parts[1], code))
    compositions.sort()

    dropped = []
    for code in sorted(data):
        if data[code][1] in DROPPED_CATEGORIES and not data[code][0].endswith(", First>"):
            if dropped and dropped[-1][1] == code - 1:
                dropped[-1][1] = code
            else:
                dropped.append([code, code])
    # Variation selectors and tags are marks or format characters already;
    # the ranges UnicodeData gives by their first and last entry are not
    # marks (CJK, Hangul and the like).

    def c_string(codes):
        out = ""
        for i, c in enumerate(codes):
            if 0x20 <= c < 0x7F and chr(c) not in '"\\?':
                if out.endswith("\\x%02X" % codes[i - 1]) and chr(c) in "0123456789abcdefABCDEF":
                    out += '""'
                out += chr(c)
            else:
                out += "\\x%02X" % c
        return '"' + out + '"'

    with open(OUTPUT, "w", encoding="utf-8") as out:
        out.write("// Generated by scripts/cp437-approximations.py from UnicodeData.txt (Unicode\n")
        out.write("// Character Database) and the CP437 table in cp437.cpp. Do not edit.\n\n")
        out.write("// The closest CP437 form of characters CP437 lacks, by code point.\n")
        out.write("constexpr Approximation kApproximations[] = {\n")
        for code, f in forms:
            out.write("    {0x%04X, %s},  // %s\n" % (code, c_string(f), data[code][0].lower()))
        out.write("};\n\n")
        out.write("// A letter and a combining mark that compose to one character.\n")
        out.write("constexpr Composition kCompositions[] = {\n")
        for base, mark, composed in compositions:
            out.write("    {0x%04X, 0x%04X, 0x%04X},\n" % (base, mark, composed))
        out.write("};\n\n")
        out.write("// Combining marks and invisible format characters.\n")
        out.write("constexpr CodeRange kDropped[] = {\n")
        for first, last in dropped:
            out.write("    {0x%04X, 0x%04X},\n" % (first, last))
        out.write("};\n")
    print("%d forms, %d compositions, %d dropped ranges -> %s" %
          (len(forms), len(compositions), len(dropped), os.path.relpath(OUTPUT, ROOT)))


if __name__ == "__main__":
    main()
