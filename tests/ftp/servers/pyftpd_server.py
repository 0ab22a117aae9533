"""Serves one folder over FTP on 127.0.0.1 for the real-server tests (pyftpdlib)."""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--pasv-min", type=int, required=True)
    parser.add_argument("--pasv-max", type=int, required=True)
    parser.add_argument("--cert", help="PEM certificate: offer AUTH TLS")
    parser.add_argument("--key", help="PEM private key of the certificate")
    args = parser.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.INFO,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    handler = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_FTPHandler

        handler = TLS_FTPHandler
        handler.certfile = args.cert
        handler.keyfile = args.key
        handler.tls_control_required = False
        handler.tls_data_required = False
    handler.authorizer = authorizer
    handler.passive_ports = range(args.pasv_min, args.pasv_max + 1)
    handler.permit_foreign_addresses = False
    handler.banner = "pyftpdlib ready."

    server = FTPServer(("127.0.0.1", args.port), handler)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
