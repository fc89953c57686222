"""An SMTP server on loopback that reads slowly, as a loaded mail server or
a thin uplink does: its receive buffer is small and it takes at most RATE
bytes a second, so that the bytes the client has handed to its system are
far ahead of those the server has taken.

Options:
  --relay           greet as the relay service does ("220 Flindor SMTP
                    Relay") and answer its probe command FLINDOR with 250;
  --silent-after N  stop reading for good once N bytes of the connection
                    are read (a server that hangs in the middle of a message);
  --count FILE      keep in FILE the number of bytes read so far;
  --answer-first-when FILE
                    answer the first message once FILE exists (the others
                    at once).

Each message received is written to OUTDIR as NNNN.eml and NNNN.env (see
peer_store.py). Prints "READY <port>" once listening, and stops when its
standard input closes.

usage: slow_peer.py OUTDIR RATE [--relay] [--silent-after N] [--count FILE]
                   [--answer-first-when FILE]
"""
import argparse
import asyncio
import os
import socket

from peer_store import Store
from aiosmtpd.smtp import SMTP


class SlowSMTP(SMTP):
    rate = 1.0e6
    silent_after = None
    count_file = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.read = 0
        self.hold = False

    def connection_made(self, transport):
        super().connection_made(transport)
        # The stream reader resumes the transport whenever its own buffer
        # empties: only the throttle may.
        real_resume = transport.resume_reading

        def guarded_resume():
            if not self.hold:
                real_resume()

        transport.resume_reading = guarded_resume
        self._real_resume = real_resume

    async def smtp_FLINDOR(self, arg):
        await self.push("250 Flindor relay ready")

    def data_received(self, data):
        super().data_received(data)
        self.read += len(data)
        if self.count_file:
            with open(self.count_file + ".tmp", "w") as f:
                f.write(str(self.read))
            os.replace(self.count_file + ".tmp", self.count_file)
        if self.transport is None or self.transport.is_closing():
            return
        self.hold = True
        self.transport.pause_reading()
        if self.silent_after is not None and self.read >= self.silent_after:
            return  # hangs: never reads again
        asyncio.get_running_loop().call_later(len(data) / self.rate, self._read_on)

    def _read_on(self):
        self.hold = False
        if self.transport is not None and not self.transport.is_closing():
            self._real_resume()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("rate", type=float)
    parser.add_argument("--relay", action="store_true")
    parser.add_argument("--silent-after", type=int)
    parser.add_argument("--count")
    parser.add_argument("--answer-first-when")
    args = parser.parse_args()
    SlowSMTP.rate = args.rate
    SlowSMTP.silent_after = args.silent_after
    SlowSMTP.count_file = args.count
    store = Store(args.outdir, "250 job queued" if args.relay else "250 OK stored", args.answer_first_when)
    hostname, ident = ("Flindor", "SMTP Relay") if args.relay else ("localhost", None)

    async def serve():
        loop = asyncio.get_running_loop()
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # Accepted connections inherit it: little is in flight on the line.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        listener.bind(("127.0.0.1", 0))
        options = {"ident": ident} if ident else {}
        server = await loop.create_server(
            lambda: SlowSMTP(store, hostname=hostname, data_size_limit=None, **options), sock=listener)
        print("READY %d" % listener.getsockname()[1], flush=True)
        await loop.run_in_executor(None, lambda: os.read(0, 1))
        server.close()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
