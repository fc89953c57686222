#!/usr/bin/env python3
"""Copies the program's menu and tool bar icons from the Adwaita icon theme
(Debian package adwaita-icon-theme, CC-BY-SA-3.0 or LGPL-3) into data/Icons.

Each icon keeps the name the program asks for; the theme's symbolic glyphs
give one consistent, monochrome set. Run from the repository root:
    python3 tools/make_icons.py [theme folder]
"""
import pathlib
import shutil
import sys

# Program name -> theme name (without "-symbolic.symbolic.png").
ICONS = {
    "new": "document-new", "open": "document-open", "save": "document-save", "save-as": "document-save-as",
    "trash": "user-trash", "quit": "application-exit",
    "undo": "edit-undo", "cut": "edit-cut", "copy": "edit-copy", "paste": "edit-paste", "delete": "edit-delete",
    "select-all": "edit-select-all", "clear": "edit-clear",
    "column-add": "list-add", "column-remove": "list-remove", "properties": "document-properties",
    "row-add": "contact-new", "remove-all": "list-remove-all", "mark": "object-select", "invert": "view-refresh",
    "find": "edit-find", "find-next": "go-next", "index": "view-list", "card": "sidebar-show", "sort": "view-sort-ascending",
    "link": "insert-link", "attachment": "mail-attachment", "html-import": "document-open", "export": "document-save-as",
    "message": "mail-message-new", "recipients": "x-office-address-book", "filters": "mail-mark-junk",
    "send": "mail-send", "results": "x-office-spreadsheet",
    "help": "help-contents", "about": "help-about", "web": "web-browser", "update": "software-update-available",
    "display": "preferences-desktop-display", "proxy": "preferences-system-network-proxy",
    "connection": "network-workgroup",
    "add": "list-add", "import": "document-open", "domain-index": "view-list-bullet",
    "opening": "mail-read", "unsubscribe": "action-unavailable", "legend": "dialog-information",
}


def main() -> int:
    theme = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/icons/Adwaita")
    out = pathlib.Path("data/Icons")
    for size in ("16", "24"):
        folder = theme / f"{size}x{size}"
        target = out / size
        target.mkdir(parents=True, exist_ok=True)
        for name, source in ICONS.items():
            found = sorted(folder.glob(f"*/{source}-symbolic.symbolic.png"))
            if not found:
                print(f"missing: {size} {source}", file=sys.stderr)
                return 1
            shutil.copyfile(found[0], target / f"{name}.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
