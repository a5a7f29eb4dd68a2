"""A static HTTPS server on loopback for the engine test, with a test authority of its own.

Usage: https_server.py FOLDER WORK
Makes the certificates under WORK/tls (tests/common/https.py), serves FOLDER on 127.0.0.1 at a
free port, and prints the port on its first line and the server's certificate on its second.
"""
import functools
import http.server
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from common.https import Certificates, HttpsServer  # noqa: E402


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    folder, work = sys.argv[1:3]
    certs = Certificates(work)
    server = HttpsServer(functools.partial(Quiet, directory=folder), certs)
    print(server.port, flush=True)
    print(certs.server_certificate, flush=True)
    server.thread.join()


if __name__ == "__main__":
    main()
