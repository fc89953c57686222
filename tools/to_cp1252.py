#!/usr/bin/env python3
"""Converts UTF-8 text files to Windows-1252 for the build (the spam-scoring
library's keyword source and lists are kept as UTF-8 in the repository).
Usage: to_cp1252.py <in> <out> [<in> <out> ...]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lay_datas import convert  # noqa: E402

args = sys.argv[1:]
if not args or len(args) % 2:
    sys.exit(__doc__)
for src, dst in zip(args[0::2], args[1::2]):
    os.makedirs(os.path.dirname(os.path.abspath(dst)), exist_ok=True)
    convert(src, dst)
