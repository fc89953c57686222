#!/usr/bin/env python3
"""Writes the spreadsheet exports of the list-file tests with Python's csv
module, as users' scripts and spreadsheet programs write them: multi-line
cells quoted, CRLF or LF line ends, UTF-8 with or without a byte-order mark,
Windows-1252. Run from this folder; the outputs are committed."""
import csv

ROWS = [
    ["email", "societe", "adresse", "ville"],
    ["a@x.fr", "Dupont SA\r\nService compta", "12 rue de la Paix", "Lyon"],
    ["b@x.fr", "Café Crème", "Bâtiment B\n3 allée des Érables", "Orléans"],
    ["c@x.fr", "Müller, Söhne", "Zone “Nord”\n\nPorte 2", "Paris"],
    ["d@x.fr", "Line one\rLine two", "ul. Piotrkowska; 5", "Łódź"],
    ["e@x.fr", "日本 Trading", "Av. Paulista — 1000", "São Paulo"],
    ["f@x.fr", "Plain", "", ""],
]
# Windows-1252 holds every character of these.
ROWS_1252 = [r for r in ROWS if r[0] not in ("d@x.fr", "e@x.fr")]

FILES = [
    ("comma_crlf_bom.csv", "utf-8-sig", ",", "\r\n", ROWS),
    ("comma_lf_utf8.csv", "utf-8", ",", "\n", ROWS),
    ("tab_lf_utf8.txt", "utf-8", "\t", "\n", ROWS),
    ("semicolon_crlf_1252.csv", "cp1252", ";", "\r\n", ROWS_1252),
]

for name, encoding, delimiter, end, rows in FILES:
    with open(name, "w", encoding=encoding, newline="") as f:
        csv.writer(f, delimiter=delimiter, lineterminator=end).writerows(rows)
