#!/usr/bin/env python3
"""Writes a tracked campaign with many results, to try and measure the results
page, the statistics and the Tracking menu on a campaign of that size.

    make_results_campaign.py FOLDER [--hits 300000] [--recipients 30000]
                             [--links 6] [--seed 7]

FOLDER receives "Html/Content.html" (one paragraph and the links), the
tracked links in "Html/Included.ini" (openings followed), "Preferences.ini"
(tracking on, a campaign identifier, sent on 1 November 2026 at 12:00),
"Recipients/Recipients.txt" (Email, Nom, Prénom, Code postal, Ville;
Windows-1252) and "Tracking/Results.txt": the hits of those recipients
(openings and clicks over the month after the send), one per line in the
results file's order (address digest, then time, then link). The same seed
gives the same campaign.
"""

import argparse
import base64
import datetime
import hashlib
import os
import random
import sys

FIRST_NAMES = ["Anne", "Bruno", "Céline", "Denis", "Élodie", "François", "Gaëlle", "Hervé", "Inès", "Jérôme"]
LAST_NAMES = ["Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand", "Leroy", "Moreau"]
TOWNS = [("75001", "Paris"), ("69001", "Lyon"), ("13001", "Marseille"), ("31000", "Toulouse"), ("30000", "Nîmes"),
         ("25000", "Besançon"), ("45000", "Orléans"), ("42000", "Saint-Étienne")]
# Openings from France carry a place (region code, town code), as the service writes them.
PLACES = [("FR", "11", "2988507"), ("FR", "84", "2996944"), ("FR", "93", "2995469"), ("--", "--", "--")]


def digest(address: str) -> str:
    """The program's address digest: MD5 in base-64 without the final "=="."""
    return base64.b64encode(hashlib.md5(address.encode("cp1252")).digest()).decode("ascii")[:22]


def write(path: str, text: str, encoding: str = "cp1252") -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding=encoding, newline="") as f:
        f.write(text)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--hits", type=int, default=300000)
    parser.add_argument("--recipients", type=int, default=30000)
    parser.add_argument("--links", type=int, default=6)
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    if args.recipients < 1 or args.links < 1 or args.hits < 0:
        parser.error("at least one recipient and one link")
    rnd = random.Random(args.seed)
    folder = args.folder

    links = [f"https://www.example.org/offre-{i + 1}.html" for i in range(args.links)]
    body = "".join(f'<p><a href="{u}">Offre {i + 1}</a></p>\r\n' for i, u in enumerate(links))
    write(os.path.join(folder, "Html", "Content.html"),
          "<html><body>\r\n<p>Bonjour {Prénom},</p>\r\n" + body + "</body></html>\r\n")
    included = ["[General]", f"LinksCount={len(links)}", f"TrackedLinksCount={len(links) + 1}", "TrackedLinksSep=9",
                "[LinksEntries]"]
    included += [f"N{i}={u}" for i, u in enumerate(links)]
    included += ["[TrackedLinksEntries]", "N0=1\tFFFFFFFF\t-1\t0\t0"]
    included += [f"N{i + 1}=1\t{i:X}\t{u}\t0\t0" for i, u in enumerate(links)]
    write(os.path.join(folder, "Html", "Included.ini"), "\r\n".join(included) + "\r\n")
    # Every key a save writes (a file without one of them reads as cut short).
    prefs = {
        "Others": {"Version": "2", "SourceURL": "", "StartSendCmp": "202611011200", "Flags": "4", "GlobalVars": "",
                   "CampaignID": "CMPMESURE"},
        "SMTP": {"Host": "", "Sender": "", "UserName": "", "Password": "", "Port": "25", "Authentification": "0"},
        "clocking": {"Enabled": "0", "NBeforeStop": "0", "PauseKind": "0", "NBeforeSuspend": "0"},
        "Logging": {"Enabled": "0"},
        "History": {"SendCount": "1", "SessionCount": "1", "FilteredCount": "0"},
        "Tracking": {"Active": "1", "Options": "1", "IDCMP": "", "IDCMP_Date": ""},
    }
    write(os.path.join(folder, "Preferences.ini"),
          "".join(f"[{section}]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items())
                  for section, keys in prefs.items()))

    people = []
    for i in range(args.recipients):
        first, last = rnd.choice(FIRST_NAMES), rnd.choice(LAST_NAMES)
        address = f"{first.lower()}.{last.lower()}.{i}@example.org"
        people.append((address, last, first) + rnd.choice(TOWNS))
    write(os.path.join(folder, "Recipients", "Recipients.txt"),
          "Email\tNom\tPrénom\tCode postal\tVille\r\n" + "".join("\t".join(p) + "\r\n" for p in people))

    start = datetime.datetime(2026, 11, 1, 11, 0)  # the send, in UTC
    rows = []
    for _ in range(args.hits):
        who = digest(rnd.choice(people)[0])
        when = start + datetime.timedelta(minutes=int(rnd.expovariate(1 / 2880)))
        uid = -1 if rnd.random() < 0.6 else rnd.randrange(len(links))
        virtual = "0" if uid == -1 else ""
        cc, rc, city = rnd.choice(PLACES)
        rows.append((who.lower(), who, when.strftime("%Y%m%d%H%M"), uid, virtual, cc, rc, city))
    rows.sort(key=lambda r: (r[0], r[2], r[3]))
    lines = ["DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon"]
    lines += [f"{dt}\t{who}\t{uid}\t{virtual}\t{cc}\t{rc}\t{city}\t\t" for _, who, dt, uid, virtual, cc, rc, city in rows]
    write(os.path.join(folder, "Tracking", "Results.txt"), "\r\n".join(lines) + "\r\n", "ascii")
    print(f"{folder}: {len(people)} recipients, {len(rows)} hits on {len(links)} links and the openings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
