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
        from OpenSSL import SSL
        from pyftpdlib.handlers import TLS_FTPHandler

        # TLS 1.2 at most: under TLS 1.3 the server sends session tickets on each data
        # connection; an uploading client never reads them, so its close turns into a reset
        # that discards the end of the upload still in the server's receive buffer.
        context = SSL.Context(SSL.TLS_METHOD)
        context.set_max_proto_version(SSL.TLS1_2_VERSION)
        context.set_options(SSL.OP_NO_COMPRESSION)
        context.use_certificate_chain_file(args.cert)
        context.use_privatekey_file(args.key)
        handler = TLS_FTPHandler
        handler.ssl_context = context
        handler.tls_control_required = False
        handler.tls_data_required = False
    handler.authorizer = authorizer
    handler.passive_ports = range(args.pasv_min, args.pasv_max + 1)
    handler.permit_foreign_addresses = False
    handler.banner = "pyftpdlib ready."
    # Refused logins answer at once (a test checks them).
    handler.auth_failed_timeout = 0

    server = FTPServer(("127.0.0.1", args.port), handler)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
