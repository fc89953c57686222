#!/usr/bin/env python3
"""Reads a built message back with Python's email package, under the
default and the compat32 policies, and compares it with what went in; then
under the strict policy, and checks the length of every header line of the
message and its parts (78 at most) and of every encoded word (75 at most).

usage: mime_check.py MESSAGE EXPECT.json
EXPECT: {"types": [content types in walk order],
         "text": base64 bytes, "html": base64 bytes (decoded bodies, any line ends),
         "files": {filename: base64 bytes}, "cids": {content-id: base64 bytes},
         "headers": {name: decoded value}}
Prints OK, or one problem per line (exit status 1)."""
import base64
import email
import json
import re
import sys
from email import policy
from email.header import decode_header, make_header


def lines(data):
    return data.replace(b"\r\n", b"\n")


def check(raw, expect, pol):
    problems = []
    msg = email.message_from_bytes(raw, policy=pol)
    name = "default" if pol is policy.default else "compat32"
    types = []
    for part in msg.walk():
        types.append(part.get_content_type())
        for d in part.defects:
            problems.append(f"{name}: defect {type(d).__name__} in {part.get_content_type()}")
        if pol is policy.default:
            for key, value in part.items():
                for d in getattr(value, "defects", ()):
                    problems.append(f"{name}: header {key}: defect {type(d).__name__}")
    if "types" in expect and types != expect["types"]:
        problems.append(f"{name}: types {types} != {expect['types']}")
    files, cids, text, html = {}, {}, None, None
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        ctype = part.get_content_type()
        filename = part.get_filename()
        cid = part.get("Content-ID")
        if filename and part.get_content_disposition() == "attachment":
            files[filename] = payload
        elif cid:
            cids[str(cid).strip("<>")] = payload
        elif ctype == "text/plain" and text is None:
            text = payload
        elif ctype == "text/html" and html is None:
            html = payload
    for key, got in (("text", text), ("html", html)):
        if key in expect:
            want = base64.b64decode(expect[key])
            if got is None or lines(got) != lines(want):
                problems.append(f"{name}: {key} differs: {got!r:.300} != {want!r:.300}")
    for key, got in (("files", files), ("cids", cids)):
        if key in expect:
            want = {k: base64.b64decode(v) for k, v in expect[key].items()}
            if got != want:
                problems.append(f"{name}: {key} {sorted(got)} != {sorted(want)} (or bytes differ)")
    for header, want in expect.get("headers", {}).items():
        value = msg[header]
        got = str(value) if pol is policy.default else str(make_header(decode_header(value))) if value else None
        if got != want:
            problems.append(f"{name}: header {header}: {got!r} != {want!r}")
    return problems


ENCODED_WORD = re.compile(rb"=\?[^?\s]+\?[QqBb]\?[^?\s]*\?=")


def check_lengths(raw):
    """Header lines of the message and of each part: 78 characters at most,
    encoded words 75."""
    problems = []
    boundaries = set()
    for part in email.message_from_bytes(raw, policy=policy.compat32).walk():
        b = part.get_boundary()
        if b:
            boundaries.add(b.encode("latin-1"))
    in_header = True
    for number, line in enumerate(raw.split(b"\r\n"), 1):
        if in_header:
            if line == b"":
                in_header = False
                continue
            if len(line) > 78:
                problems.append(f"line {number}: header line of {len(line)} characters")
            for word in ENCODED_WORD.findall(line):
                if len(word) > 75:
                    problems.append(f"line {number}: encoded word of {len(word)} characters")
        elif line.startswith(b"--") and line[2:] in boundaries:
            in_header = True
    return problems


def check_strict(raw):
    try:
        msg = email.message_from_bytes(raw, policy=policy.strict)
        for part in msg.walk():
            for key, value in part.items():
                str(value)
            if not part.is_multipart():
                part.get_content()
    except Exception as e:  # the strict policy raises on the first defect
        return [f"strict: {type(e).__name__}: {e}"]
    return []


def main():
    raw = open(sys.argv[1], "rb").read()
    expect = json.load(open(sys.argv[2]))
    problems = check(raw, expect, policy.default) + check(raw, expect, policy.compat32)
    if not problems:
        problems = check_strict(raw)
    problems += check_lengths(raw)
    print("\n".join(problems) if problems else "OK")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
