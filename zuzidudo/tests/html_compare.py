#!/usr/bin/env python3
"""Independent reading of HTML bodies for the walker tests, with Python's
html.parser: for each file given (an HTML body in Windows-1252), prints one
line "file<TAB>words<TAB>links": the visible words (ASCII letters and digits,
lower case, other characters separate words) and the http, https and mailto
addresses of anchors, areas, forms, frames and embeds, space-separated.

Text inside script, style, title, noscript, select, xml and comment elements
is not visible; tags that do not separate words in a browser (inline tags)
do not split words here either.
"""
import html.parser
import re
import sys
import urllib.parse

HIDDEN = {"script", "style", "title", "noscript", "select", "xml", "comment"}
INLINE = {"font", "span", "b", "a", "i", "strong", "small", "u", "em", "sup", "big", "pre", "s", "strike",
          "code", "blink", "color", "cite", "id", "email", "abbr", "acronym", "bdo", "del", "dfn", "ins",
          "samp", "listing", "text"}
LINKS = {"a": "href", "area": "href", "form": "action", "iframe": "src", "embed": "src"}


class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []
        self.hidden = 0
        self.links = []

    def handle_starttag(self, tag, attrs):
        if tag in HIDDEN:
            self.hidden += 1
        if tag not in INLINE:
            self.parts.append(" ")
        name = LINKS.get(tag)
        if name:
            for k, v in attrs:
                if k == name and v:
                    self.links.append(v)
                    break

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag in HIDDEN:
            self.hidden -= 1

    def handle_endtag(self, tag):
        if tag in HIDDEN and self.hidden > 0:
            self.hidden -= 1
        if tag not in INLINE:
            self.parts.append(" ")

    def handle_data(self, data):
        if not self.hidden:
            self.parts.append(data)


def clean(url):
    url = "".join(c for c in url if c not in "\t\r\n").strip()
    url = urllib.parse.unquote(url)
    return "".join(c for c in url if "!" <= c <= "~")


def main():
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            text = f.read().decode("cp1252", errors="replace")
        r = Reader()
        try:
            r.feed(text)
            r.close()
        except Exception:  # a parser error: no reading to compare with
            continue
        visible = "".join(r.parts).lower()
        words = re.findall(r"[a-z0-9]+", visible)
        links = [clean(u) for u in r.links]
        links = [u for u in links if re.match(r"(?i)(https?:|mailto:)", u)]
        print(name + "\t" + " ".join(words) + "\t" + " ".join(links))


main()
