"""HTTPS on loopback for the tests: a test authority with a server certificate for 127.0.0.1,
made afresh in a work folder, and a threaded server that speaks TLS with it."""
import http.server
import ssl
import subprocess
import threading
from pathlib import Path

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def _openssl(*args):
    subprocess.run(["openssl", *map(str, args)], check=True, capture_output=True)


class Certificates:
    """ca.crt, the authority; server.crt and server.key for 127.0.0.1 and localhost, signed by
    it; bundle.crt, the system's bundle with the authority added, to trust it in a mount
    namespace of its own."""

    def __init__(self, work):
        self.dir = Path(work) / "tls"
        self.dir.mkdir()
        d = self.dir
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                 "-subj", "/CN=Korvinel Test Authority", "-keyout", d / "ca.key",
                 "-out", d / "ca.crt", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                 "-keyout", d / "server.key", "-out", d / "server.csr")
        (d / "ext.cnf").write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                   "extendedKeyUsage=serverAuth\n")
        _openssl("x509", "-req", "-in", d / "server.csr", "-CA", d / "ca.crt",
                 "-CAkey", d / "ca.key", "-CAcreateserial", "-days", "2",
                 "-extfile", d / "ext.cnf", "-out", d / "server.crt")
        self.server_certificate = d / "server.crt"
        self.bundle = d / "bundle.crt"
        system = Path(SYSTEM_BUNDLE).read_text() if Path(SYSTEM_BUNDLE).exists() else ""
        self.bundle.write_text(system + (d / "ca.crt").read_text())


class HttpsServer:
    """A ThreadingHTTPServer on 127.0.0.1 at `port` (0: any free one), with TLS from certs,
    serving on a thread of its own until close()."""

    def __init__(self, handler, certs, port=0):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certs.dir / "server.crt", certs.dir / "server.key")
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.url = f"https://127.0.0.1:{self.port}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
