#!/usr/bin/env python3
"""Independent reading of messages for the MIME tests: for each file given,
prints one JSON line with the text part and the HTML part that Python's
email package finds by the same choice rules, reduced to their printable
ASCII characters (quotes dropped), so that the comparison ignores line
ends, white space and characters Windows-1252 shows differently.

A file whose chosen parts hold characters outside Windows-1252 (or that
Python could not decode) is marked "skip".
"""
import email
import email.policy
import json
import sys

# The charsets the C++ reader translates; any other keeps its raw bytes.
KNOWN = {"utf-8", "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
         "windows-1255", "windows-1256", "windows-1257", "windows-1258", "us-ascii", "koi8-r",
         "koi8-u"} | {"iso-8859-%d" % n for n in range(1, 17) if n != 12}


ASIAN = {"big5", "gb2312", "euc-jp", "euc-kr", "euc-cn"}


def leaves(part):
    if part.get_content_maintype() == "message" or not part.is_multipart():
        yield part
        return
    payload = part.get_payload()
    if isinstance(payload, list):
        for sub in payload:
            yield from leaves(sub)


def media_type(part):
    raw = part.get("Content-Type")
    if raw is None:
        return ""
    return str(raw).split(";")[0].strip().lower()


def is_attachment(part):
    raw = part.get("Content-Disposition")
    return raw is not None and str(raw).split(";")[0].strip().lower() == "attachment"


def decoded(part):
    payload = part.get_payload(decode=True)
    if payload is None:
        return None
    charset = (part.get_content_charset() or "").lower()
    if charset in ASIAN or charset.startswith("iso-2022"):
        return None  # the C++ reader writes one marker per character there
    if charset in KNOWN:
        text = payload.decode(charset, errors="replace")
    else:
        text = payload.decode("latin-1")
        if charset == "":
            # without a charset the bytes are read as Windows-1252 already
            return reduce_text(text)
    for ch in text:
        if ord(ch) > 0x7F and ch not in "\u00a0" and not (0xA0 <= ord(ch) <= 0xFF):
            try:
                ch.encode("cp1252")
            except UnicodeEncodeError:
                return None
    return reduce_text(text)


def reduce_text(text):
    return "".join(c for c in text if "!" <= c <= "~" and c not in "'\"")


def choose(msg):
    parts = list(leaves(msg))
    text = html = None
    for p in parts:
        if is_attachment(p):
            continue
        mt = media_type(p)
        if text is None and mt == "text/plain":
            text = p
        if html is None and mt == "text/html":
            html = p
    if text is None:
        for p in parts:
            mt = media_type(p)
            if p is not html and not is_attachment(p) and (mt.startswith("text") or mt.endswith("/html") or mt == ""):
                text = p
                break
    return text, html


def main(paths):
    for path in paths:
        row = {"file": path}
        try:
            with open(path, "rb") as f:
                msg = email.message_from_binary_file(f, policy=email.policy.compat32)
            text, html = choose(msg)
            if text is None and html is None:
                row["skip"] = "no text part"
            else:
                t = decoded(text) if text is not None else ""
                h = decoded(html) if html is not None else ""
                if t is None or h is None:
                    row["skip"] = "characters outside Windows-1252 or a multi-byte charset"
                else:
                    low = t.lower()
                    if text is not None and html is None and (low.startswith("<html>") or low.startswith("<!doctype")):
                        t, h = "", t
                    row["text"] = t
                    row["html"] = h
        except Exception as e:  # a message Python cannot read is no reference
            row["skip"] = "python: %s" % e
        print(json.dumps(row))


if __name__ == "__main__":
    main(sys.argv[1:])
