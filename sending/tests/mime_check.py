#!/usr/bin/env python3
"""Reads a built message back with Python's email package, under both the
default and the compat32 policies, and compares it with what went in.

usage: mime_check.py MESSAGE EXPECT.json
EXPECT: {"types": [content types in walk order],
         "text": base64 bytes, "html": base64 bytes (decoded bodies, any line ends),
         "files": {filename: base64 bytes}, "cids": {content-id: base64 bytes},
         "headers": {name: decoded value}}
Prints OK, or one problem per line (exit status 1)."""
import base64
import email
import json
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


def main():
    raw = open(sys.argv[1], "rb").read()
    expect = json.load(open(sys.argv[2]))
    problems = check(raw, expect, policy.default) + check(raw, expect, policy.compat32)
    print("\n".join(problems) if problems else "OK")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
