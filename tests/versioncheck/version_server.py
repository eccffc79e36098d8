#!/usr/bin/env python3
"""A loopback web server for the version check's tests.

Serves the files of --root on 127.0.0.1 at a free port, over TLS when --cert and --key are
given, and writes the port as one line to descriptor 3 once it listens. Every request's path is
appended to --log. "/big.txt" answers with --big-bytes bytes of version-file text without a
length, so only the reader's own limit stops it. "/to-http/PORT/NAME" redirects to NAME on
plain http at PORT.
"""
import argparse
import http.server
import os
import ssl


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--big-bytes", type=int, default=10 * 1024 * 1024)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, fmt, *values):
            pass

        def do_GET(self):
            with open(args.log, "a") as log:
                log.write(self.path + " " + self.headers.get("Cache-Control", "-") + "\n")
            if self.path == "/big.txt":
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.end_headers()
                line = b"Message: " + b"x" * 200 + b"\n"
                sent = 0
                try:
                    while sent < args.big_bytes:
                        self.wfile.write(line)
                        sent += len(line)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
                return
            if self.path.startswith("/to-http/"):
                port, _, rest = self.path[len("/to-http/"):].partition("/")
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%s/%s" % (port, rest))
                self.end_headers()
                return
            name = os.path.normpath(self.path.lstrip("/"))
            path = os.path.join(args.root, name)
            if name.startswith("..") or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with os.fdopen(3, "w") as ready:
        ready.write("%d\n" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
