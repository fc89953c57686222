#!/usr/bin/env python3
"""Checks the language dictionaries in data/Loc against the sources.

    tools/check_keys.py          report keys the sources use that languages.bdd
                                 lacks, rows without a text, a wrong header
    tools/check_keys.py --fix    also rewrite the body length in the headers of
                                 languages.bdd and Charsets.bdd

The dictionaries are list files: a "{RODAZUDAZED}" header whose second line
holds the separator, the field count, the flags and the body length in
Windows-1252 bytes, then the rows (TAB separated: key, French, English,
alias). The test foundation_loc_tests checks the same rules at every build.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOC = os.path.join(ROOT, "data", "Loc")
KEY = re.compile(r"^(qs[A-Z][A-Za-z0-9_]*|~[A-Za-z@][A-Za-z0-9_@]*)$")
HEADER_COUNTS = re.compile(r"^(\d+;\d+;\d+);\d+$", re.M)


def split_file(path):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    head, sep, body = text.partition("\n\n")
    if not sep or not head.upper().startswith("{RODAZUDAZED}"):
        sys.exit(f"{path}: no list-file header")
    return head, body


def fix_length(path):
    head, body = split_file(path)
    length = len(body.encode("cp1252"))
    new_head = HEADER_COUNTS.sub(lambda m: f"{m.group(1)};{length}", head, count=1)
    # A merge of two branches that each rewrote the counts line can leave a
    # second one behind; the reader takes only the first.
    first = HEADER_COUNTS.search(new_head)
    if first:
        rest = HEADER_COUNTS.sub("", new_head[first.end():]).replace("\n\n", "\n")
        new_head = new_head[:first.end()] + re.sub(r"\n(?=\n)", "", rest)
    if new_head != head:
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(new_head + "\n\n" + body)
        print(f"{os.path.relpath(path, ROOT)}: body length set to {length}")


def fold(key):
    # Keys compare without regard to case or accents.
    import unicodedata
    return "".join(c for c in unicodedata.normalize("NFD", key) if not unicodedata.combining(c)).lower()


def literals(source):
    source = re.sub(r"//[^\n]*|/\*.*?\*/", "", source, flags=re.S)
    return re.findall(r'"((?:[^"\\\n]|\\.)*)"', source)


def main():
    languages = os.path.join(LOC, "languages.bdd")
    if "--fix" in sys.argv:
        fix_length(languages)
        fix_length(os.path.join(LOC, "Charsets.bdd"))
    head, body = split_file(languages)
    problems = []
    length = len(body.encode("cp1252"))
    counts = HEADER_COUNTS.findall(head)
    first = HEADER_COUNTS.search(head)
    if not first or not first.group(0).endswith(f";{length}"):
        problems.append(f"languages.bdd: the header's body length should be {length} (run with --fix)")
    if len(counts) > 1:
        problems.append("languages.bdd: the header holds more than one counts line (run with --fix)")
    rows = {}
    for line in body.split("\n"):
        fields = line.split("\t")
        if not fields[0]:
            continue
        fields += [""] * (4 - len(fields))
        if fold(fields[0]) in rows:
            problems.append(f"languages.bdd: {fields[0]} twice")
        rows[fold(fields[0])] = fields
    for key, (name, french, english, alias) in rows.items():
        if alias and fold(alias) not in rows:
            problems.append(f"languages.bdd: {name} names a missing alias {alias}")
        if not alias and (not french or not english):
            problems.append(f"languages.bdd: {name} lacks a text")
    for folder, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(folder, ROOT)
        dirs[:] = [d for d in dirs if not d.startswith((".", "build")) and d not in ("tests", "fuzz", "node_modules")]
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for lit in literals(f.read()):
                    if KEY.match(lit) and fold(lit) not in rows:
                        problems.append(f"languages.bdd lacks {lit} ({os.path.join(rel, name)})")
    for p in sorted(set(problems)):
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
