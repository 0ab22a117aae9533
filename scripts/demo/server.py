#!/usr/bin/python3
"""The demo's FTP server: pyftpdlib on 127.0.0.1, one user with full rights in one folder.

Binds the preferred port, or any free one when it is taken, and writes the port it got to
--port-file once it listens. With --watch PID it ends when that process is gone, so a starter
killed without its clean-up leaves no server behind. --rate BYTES holds each data connection to
that many bytes a second, as a server across the internet would, so that transfers can be watched,
paused and resumed on 127.0.0.1.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="demo")
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--port", type=int, default=2121)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--watch", type=int)
    parser.add_argument("--rate", type=int, default=0, help="bytes per second per transfer")
    args = parser.parse_args()

    with open(args.password_file, encoding="utf-8") as f:
        password = f.read().strip()
    if not password:
        sys.exit("server.py: the password file is empty")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    handler = type("DemoHandler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.banner = "Quillon demo server ready."
    if args.rate > 0:
        handler.dtp_handler = type("DemoDTPHandler", (ThrottledDTPHandler,),
                                   {"read_limit": args.rate, "write_limit": args.rate})

    logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
    try:
        server = FTPServer(("127.0.0.1", args.port), handler)
    except OSError as e:
        logging.info("port %d unavailable (%s); taking a free one", args.port, e)
        server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]

    if args.watch:
        def watch():
            try:
                os.kill(args.watch, 0)
            except ProcessLookupError:
                raise SystemExit(0)
        server.ioloop.call_every(1.0, watch)

    # Written whole or not at all: the starter reads it as soon as it appears.
    with open(args.port_file + ".new", "w", encoding="utf-8") as f:
        f.write(f"{port}\n")
    os.replace(args.port_file + ".new", args.port_file)
    # A bounded wait, so the watch above runs even while no client comes.
    server.serve_forever(timeout=1.0)


if __name__ == "__main__":
    main()
