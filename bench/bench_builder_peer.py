#!/usr/bin/env python3
"""The builder benchmark's message made by Python's email package: one
EmailMessage per recipient (text and HTML alternatives, two related
pictures of 10 KB), serialised to bytes. Prints messages per second."""
import sys
import time
from email.message import EmailMessage
from email.policy import SMTP

SENTENCE = ("Les réductions de l'été s'appliquent à toute la boutique : chaussures, vêtements, "
            "accessoires et décoration, jusqu'à la fin du mois ou épuisement des stocks. ")


def picture(seed):
    return bytes(((i * 2654435761 + seed) >> 13) & 0xFF for i in range(10 * 1024))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    html = "<p>Chère {p} {n},</p>"
    while len(html) < 30 * 1024:
        html += "<p>" + SENTENCE + SENTENCE + "</p>\r\n"
    text = "Bonjour,\n\n" + (SENTENCE + "\n") * 36 + "À bientôt à {v}.\n"
    pictures = [picture(1), picture(2)]
    start = time.perf_counter()
    size = 0
    for i in range(count):
        msg = EmailMessage(policy=SMTP)
        msg["From"] = "Boutique André <contact@boutique.fr>"
        msg["To"] = f"Anne Martin{i} <client{i}@exemple.fr>"
        msg["Subject"] = "Les soldes d'été commencent"
        msg.set_content(text.format(v="Lyon"), charset="iso-8859-1", cte="quoted-printable")
        msg.add_alternative(html.format(p="Anne", n=f"Martin{i}") + '<a href="http://t.example/c.asp?p=x">s</a>',
                            subtype="html", charset="iso-8859-1", cte="quoted-printable")
        body = msg.get_payload()[1]
        for k, data in enumerate(pictures):
            body.add_related(data, "image", "png", cid=f"<p{k}.png>")
        size += len(msg.as_bytes())
    elapsed = time.perf_counter() - start
    print(f"python email: {count / elapsed:.0f} msg/s, {size / elapsed / 1e6:.1f} MB/s")


if __name__ == "__main__":
    main()
