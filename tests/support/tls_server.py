#!/usr/bin/python3
"""An HTTPS server on 127.0.0.1 for end-to-end tests.

usage: tls_server.py CERT KEY ROOT
Serves the files below ROOT over TLS with CERT and KEY (PEM) on a free
port, writes that port as one line on standard output and serves until it
is killed. Handshakes happen in the connection's own thread, so a client
that refuses the certificate holds up nobody else.
"""
import http.server
import os
import ssl
import sys


def main():
    cert, key, root = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    os.chdir(root)

    class Handler(http.server.SimpleHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            self.request.do_handshake()
            super().setup()

        def log_message(self, *args):
            pass

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def get_request(self):
            sock, address = self.socket.accept()
            return context.wrap_socket(sock, server_side=True,
                                       do_handshake_on_connect=False), address

        def handle_error(self, request, address):
            pass  # refused handshakes and dropped connections are expected

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
