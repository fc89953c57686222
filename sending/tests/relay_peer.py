"""The relay service on loopback, for the tests of the relay mode.

An SMTP server (the distribution's Python SMTP server) that greets as the
relay does ("220 Flindor SMTP Relay"), answers the probe command FLINDOR
with 250, and takes job messages. It reads slowly when asked to: its
receive buffer is small and it waits DELAY seconds after each piece, so
that an upload of a few megabytes lasts seconds, as on a real line.
Each job received is written to OUTDIR as NNNN.eml (the bytes as delivered)
and NNNN.env (sender, then one recipient a line). Prints "READY <port>" once
listening, and stops when its standard input closes.

usage: relay_peer.py OUTDIR [DELAY]
"""
import asyncio
import socket
import sys

from peer_store import Store
from aiosmtpd.smtp import SMTP



class Relay(SMTP):
    delay = 0.0

    async def smtp_FLINDOR(self, arg):
        await self.push("250 Flindor relay ready")

    def data_received(self, data):
        super().data_received(data)
        if self.delay > 0 and self.transport is not None and not self.transport.is_closing():
            self.transport.pause_reading()
            asyncio.get_running_loop().call_later(self.delay, self._read_on)

    def _read_on(self):
        if self.transport is not None and not self.transport.is_closing():
            self.transport.resume_reading()


def main():
    folder = sys.argv[1]
    Relay.delay = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
    store = Store(folder, "250 job queued")

    async def serve():
        loop = asyncio.get_running_loop()
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if Relay.delay > 0:
            # Accepted connections inherit it: the line holds little in flight.
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        listener.bind(("127.0.0.1", 0))
        server = await loop.create_server(
            lambda: Relay(store, hostname="Flindor", ident="SMTP Relay", data_size_limit=None),
            sock=listener)
        print("READY %d" % listener.getsockname()[1], flush=True)
        # Ends when the test closes our standard input (or dies).
        await loop.run_in_executor(None, sys.stdin.read)
        server.close()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
