#!/usr/bin/env python3
"""Writes zuzidudo/charset_tables.h/.cpp: the byte-to-Unicode tables of the
single-byte charsets the spam-scoring library reads, and the sorted
transliteration table that turns code points outside Windows-1252 into a
Windows-1252 look-alike.

Run once:  python3 tools/make_charset_tables.py [repository root]
The output is committed; the tables come from Python's own codecs, with the
few rows below (OVERRIDES) set by hand where the program wants another byte.
"""
import codecs
import sys
import unicodedata
from pathlib import Path

UNDEFINED = 0xFFFF

def byte_table(codec, first):
    rows = []
    for b in range(first, 256):
        try:
            rows.append(ord(bytes([b]).decode(codec)))
        except UnicodeDecodeError:
            rows.append(UNDEFINED)
    return rows

WINDOWS = [("cp1250", 1), ("cp1251", 2), ("cp1253", 3), ("cp1254", 4), ("cp1255", 5),
           ("cp1256", 6), ("cp1257", 7), ("cp1258", 8)]
ISO = list(range(2, 17))  # 12 has no codec: the reader uses 13 in its place

def cp1252_byte(ch):
    try:
        b = ch.encode("cp1252")
    except UnicodeEncodeError:
        return None
    return b[0] if len(b) == 1 else None

# Cyrillic and Greek letters that are drawn like Latin ones.
LOOKALIKES = {
    # Cyrillic
    0x0405: "S", 0x0406: "I", 0x0408: "J", 0x0410: "A", 0x0412: "B", 0x0415: "E",
    0x041A: "K", 0x041C: "M", 0x041D: "H", 0x041E: "O", 0x0420: "P", 0x0421: "C",
    0x0422: "T", 0x0423: "Y", 0x0425: "X", 0x0430: "a", 0x0435: "e", 0x043E: "o",
    0x0440: "p", 0x0441: "c", 0x0443: "y", 0x0445: "x", 0x0455: "s", 0x0456: "i",
    0x0458: "j", 0x0401: "\u00cb", 0x0451: "\u00eb", 0x0407: "\u00cf", 0x0457: "\u00ef",
    0x04AE: "Y", 0x04AF: "y", 0x04BB: "h", 0x04C0: "I", 0x04CF: "l", 0x0501: "d",
    0x051B: "q", 0x051D: "w", 0x0460: "W", 0x0461: "w",
    # Greek
    0x0386: "A", 0x0388: "E", 0x0389: "H", 0x038A: "I", 0x038C: "O", 0x038E: "Y",
    0x0391: "A", 0x0392: "B", 0x0395: "E", 0x0396: "Z", 0x0397: "H", 0x0399: "I",
    0x039A: "K", 0x039C: "M", 0x039D: "N", 0x039F: "O", 0x03A1: "P", 0x03A4: "T",
    0x03A5: "Y", 0x03A7: "X", 0x03AA: "I", 0x03AB: "Y", 0x03B9: "i", 0x03BA: "k",
    0x03BD: "v", 0x03BF: "o", 0x03C1: "p", 0x03C5: "u", 0x03C7: "x", 0x03CC: "o",
    0x03B1: "a", 0x03B2: "\u00df", 0x03BC: "\u00b5", 0x03C4: "t",
}

# Signs that have a plain ASCII neighbour.
SIGNS = {
    0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2015: "-", 0x2016: "|", 0x2017: "_",
    0x201B: "'", 0x201F: '"', 0x2023: "\u00b7", 0x2027: "\u00b7", 0x2032: "'", 0x2033: '"',
    0x2034: '"', 0x2035: "'", 0x2036: '"', 0x2038: "^", 0x203B: "*", 0x203C: "!",
    0x2043: "-", 0x2044: "/", 0x2047: "?", 0x2048: "?", 0x2049: "!", 0x204E: "*",
    0x2052: "%", 0x2053: "~", 0x2055: "*", 0x2060: " ", 0x2061: " ", 0x2062: "x",
    0x20A4: "\u00a3", 0x20A8: "R", 0x20B9: "R", 0x20BD: "P", 0x20A3: "F",
    0x2116: "N", 0x2190: "<", 0x2192: ">", 0x2191: "^", 0x2193: "v",
    0x2194: "-", 0x21D0: "<", 0x21D2: ">", 0x21D4: "=",
    0x2212: "-", 0x2213: "\u00b1", 0x2215: "/", 0x2216: "\\", 0x2217: "*", 0x2218: "\u00b0",
    0x2219: "\u00b7", 0x221A: "V", 0x221E: "8", 0x2223: "|", 0x2225: "|", 0x2227: "^",
    0x2228: "v", 0x2236: ":", 0x223C: "~", 0x223D: "~", 0x2243: "=", 0x2245: "=",
    0x2248: "~", 0x2249: "~", 0x224C: "=", 0x2260: "=", 0x2261: "=", 0x2262: "=",
    0x2264: "<", 0x2265: ">", 0x2266: "<", 0x2267: ">", 0x226A: "\u00ab", 0x226B: "\u00bb",
    0x2295: "+", 0x2296: "-", 0x2297: "x", 0x2298: "/", 0x2299: "\u00b7", 0x22C5: "\u00b7",
    0x22C6: "*", 0x22EF: "\u2026", 0x2022: "\u2022", 0x2024: ".", 0x2025: "\u2026",
    0x2500: "-", 0x2502: "|", 0x250C: "+", 0x2510: "+", 0x2514: "+", 0x2518: "+",
    0x251C: "+", 0x2524: "+", 0x252C: "+", 0x2534: "+", 0x253C: "+", 0x2550: "=",
    0x2551: "|", 0x25A0: "#", 0x25AA: "\u00b7", 0x25CF: "\u2022", 0x25E6: "\u00b0",
    0x2605: "*", 0x2606: "*", 0x2713: "v", 0x2714: "v", 0x2717: "x", 0x2718: "x",
    0x2764: "\u00a4", 0x27A4: ">", 0x2794: ">", 0x279C: ">", 0x3000: " ", 0x3001: ",", 0x3002: ".",
    0xFEFF: "",
}

# Rows the program wants otherwise than a plain decomposition would give.
OVERRIDES = {
    0x0100: 0xC3, 0x0101: 0xC3, 0x0102: 0xC3, 0x0103: 0xC3, 0x0104: 0xC3, 0x0105: 0xC3,
    0x0106: ord("C"), 0x0108: ord("C"), 0x0107: ord("c"), 0x0109: ord("c"),
    0x0410: ord("A"), 0x0412: ord("B"), 0x0386: ord("A"),
}

def transliteration():
    table = {}
    for cp in range(0x100, 0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        ch = chr(cp)
        b = cp1252_byte(ch)
        if b is not None:
            table[cp] = b  # Windows-1252 holds it (euro, curly quotes, dashes, OE ...)
            continue
        target = None
        if cp in LOOKALIKES:
            target = LOOKALIKES[cp]
        elif cp in SIGNS:
            target = SIGNS[cp]
        elif 0x0100 <= cp <= 0x024F or 0x1E00 <= cp <= 0x1EFF or 0x2000 <= cp <= 0x200B:
            # Latin extensions and spaces: the letter under the accents.
            d = unicodedata.normalize("NFKD", ch)
            d = "".join(c for c in d if not unicodedata.combining(c))
            if d:
                target = d[0] if cp >= 0x2000 else d
                if cp >= 0x2000:
                    target = " "
        if target is None:
            continue
        if target == "":
            continue
        if len(target) != 1:
            # ligatures and digraphs: keep the first letter
            target = target[0]
        b = cp1252_byte(target)
        if b is None or b < 0x20:
            continue
        table[cp] = b
    # A few Latin letters have no decomposition; name them after their base.
    for cp, t in {0x0110: "D", 0x0111: "d", 0x0126: "H", 0x0127: "h", 0x0131: "i",
                  0x0141: "L", 0x0142: "l", 0x0166: "T", 0x0167: "t", 0x0180: "b",
                  0x0197: "I", 0x019A: "l", 0x01B5: "Z", 0x01B6: "z", 0x0189: "D",
                  0x0138: "k", 0x0149: "n", 0x014A: "N", 0x014B: "n", 0x0132: "I",
                  0x0133: "i", 0x013F: "L", 0x0140: "l"}.items():
        table[cp] = cp1252_byte(t)
    table.update(OVERRIDES)
    return sorted(table.items())

def fmt_rows(values, per_line, width):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(("0x%0" + str(width) + "X") % v for v in values[i:i + per_line]) + ",")
    return "\n".join(out)

def main(root):
    root = Path(root)
    windows = [byte_table(c, 0x80) for c, _ in WINDOWS]
    iso = {n: byte_table("iso8859_%d" % n, 0xA0) for n in ISO if n != 12}
    koi8 = byte_table("koi8_r", 0x80)
    translit = transliteration()

    h = ["// Generated by tools/make_charset_tables.py from Python's codecs; do not edit.",
         "#pragma once", "", "#include <cstdint>", "",
         "// Bytes 0x80-0xFF of Windows-1250, -1251 and -1253 to -1258 (index = type - 1).",
         "extern const uint16_t kWindowsCodePages[8][128];",
         "// Bytes 0xA0-0xFF of ISO-8859-n, index n (0 and 1 unused; 12 holds the ISO-8859-13 table).",
         "extern const uint16_t kIsoCodePages[17][96];",
         "extern const uint16_t kKoi8rCodePage[128];", "",
         "struct TTranslitRow {", "  uint16_t codePoint;", "  uint8_t byte;", "};",
         "// Sorted by code point.",
         "extern const TTranslitRow kTranslit[];",
         "extern const uint32_t kTranslitCount;", ""]
    c = ["// Generated by tools/make_charset_tables.py from Python's codecs; do not edit.",
         '#include "zuzidudo/charset_tables.h"', "",
         "const uint16_t kWindowsCodePages[8][128] = {"]
    for (name, _), rows in zip(WINDOWS, windows):
        c.append("  {  // " + name)
        c.append(fmt_rows(rows, 8, 4))
        c.append("  },")
    c.append("};")
    c.append("")
    c.append("const uint16_t kIsoCodePages[17][96] = {")
    for n in range(17):
        src = iso.get(13 if n == 12 else n)
        if src is None:
            c.append("  {},  // unused")
            continue
        c.append("  {  // iso-8859-%d%s" % (n, " (read as 13)" if n == 12 else ""))
        c.append(fmt_rows(src, 8, 4))
        c.append("  },")
    c.append("};")
    c.append("")
    c.append("const uint16_t kKoi8rCodePage[128] = {")
    c.append(fmt_rows(koi8, 8, 4))
    c.append("};")
    c.append("")
    c.append("const TTranslitRow kTranslit[] = {")
    for cp, b in translit:
        c.append("    {0x%04X, 0x%02X}," % (cp, b))
    c.append("};")
    c.append("const uint32_t kTranslitCount = %d;" % len(translit))
    (root / "zuzidudo/charset_tables.h").write_text("\n".join(h))
    (root / "zuzidudo/charset_tables.cpp").write_text("\n".join(c) + "\n")
    print("transliteration rows:", len(translit))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1])
