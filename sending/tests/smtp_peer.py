"""A real SMTP server on loopback for the end-to-end tests of the SMTP client.

Serves three ports at once on 127.0.0.1, all with AUTH LOGIN:
  plain     no TLS, authentication allowed in clear;
  starttls  STARTTLS offered and required before authentication;
  tls       TLS from the first byte.
Each message received is written to OUTDIR as NNNN.eml (the bytes as
delivered, dot-unstuffed) and NNNN.env (sender, then one recipient a line).
Prints "READY <plain> <starttls> <tls>" once listening, and stops when its
standard input closes.

usage: smtp_peer.py OUTDIR CERT KEY USER PASSWORD
"""
import asyncio
import ssl
import sys

from peer_store import Store
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword



def main():
    folder, cert, key, user, password = sys.argv[1:6]
    store = Store(folder)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, data):
        ok = (mechanism == "LOGIN" and isinstance(data, LoginPassword)
              and data.login == user.encode() and data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    def factory(**options):
        return lambda: SMTP(store, hostname="localhost", authenticator=authenticator,
                            auth_exclude_mechanism=["PLAIN"], **options)

    async def serve():
        loop = asyncio.get_running_loop()
        servers = [
            await loop.create_server(factory(auth_require_tls=False), "127.0.0.1", 0),
            await loop.create_server(factory(tls_context=context, require_starttls=True,
                                             auth_require_tls=True), "127.0.0.1", 0),
            await loop.create_server(factory(auth_require_tls=False), "127.0.0.1", 0,
                                     ssl=context),
        ]
        ports = [s.sockets[0].getsockname()[1] for s in servers]
        print("READY %d %d %d" % tuple(ports), flush=True)
        # Ends when the test closes our standard input (or dies).
        await loop.run_in_executor(None, sys.stdin.read)
        for s in servers:
            s.close()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
