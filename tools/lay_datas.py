#!/usr/bin/env python3
"""Lays out the program's Datas folder from the sources in data/.

Text files (by extension) are kept in data/ as UTF-8 so that people can edit and
review them; the program reads them as Windows-1252, so they are converted here.
A character that Windows-1252 cannot hold stops the build with its place.
Every other file is copied as it is. Files named *.md and CMakeLists.txt stay out.
"""
import os
import shutil
import sys

TEXT_EXTENSIONS = {".bdd", ".usb", ".dico", ".txt", ".ini", ".html", ".htm", ".css", ".js", ".kws", ".datas", ".tpl"}
# The map's geographic files share the ".Datas" extension but are binary.
BINARY_NAMES = {"departements.datas", "communes.datas", "regions.datas", "grid.datas", "france.datas"}


def convert(src, dst):
    with open(src, "r", encoding="utf-8", newline="") as f:
        text = f.read()
    try:
        data = text.encode("cp1252")
    except UnicodeEncodeError as e:
        line = text.count("\n", 0, e.start) + 1
        sys.exit(f"{src}:{line}: character {text[e.start]!r} cannot be written in Windows-1252")
    with open(dst, "wb") as f:
        f.write(data)


def main():
    src_root, dst_root = sys.argv[1], sys.argv[2]
    for folder, dirs, files in os.walk(src_root):
        dirs.sort()
        rel = os.path.relpath(folder, src_root)
        out_folder = os.path.normpath(os.path.join(dst_root, rel))
        os.makedirs(out_folder, exist_ok=True)
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".md"):
                continue
            src = os.path.join(folder, name)
            dst = os.path.join(out_folder, name)
            if os.path.splitext(name)[1].lower() in TEXT_EXTENSIONS and name.lower() not in BINARY_NAMES:
                convert(src, dst)
            else:
                shutil.copyfile(src, dst)


if __name__ == "__main__":
    main()
