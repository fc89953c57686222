"""What the loopback SMTP peers of the tests keep of each message.

Each message received is written to a folder as NNNN.eml (the bytes as
delivered, dot-unstuffed) and NNNN.env (sender, then one recipient a line);
the .env file appears last and whole, so a test that sees it reads a
complete message. With `first_answer_gate` the server says it has its
first message only once that file exists (a test decides when), as a server
that checks its mail first; the others are answered at once.
"""
import asyncio
import os


class Store:
    def __init__(self, folder, reply="250 OK stored", first_answer_gate=None):
        self.folder = folder
        self.reply = reply
        self.first_answer_gate = first_answer_gate
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        with open(base + ".env.tmp", "w") as f:
            f.write(envelope.mail_from + "\n")
            for rcpt in envelope.rcpt_tos:
                f.write(rcpt + "\n")
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".env.tmp", base + ".env")
        if self.count == 1 and self.first_answer_gate:
            while not os.path.exists(self.first_answer_gate):
                await asyncio.sleep(0.01)
        return self.reply
