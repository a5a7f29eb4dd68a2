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
        self.server_key = d / "server.key"
        self.bundle = d / "bundle.crt"
        system = Path(SYSTEM_BUNDLE).read_text() if Path(SYSTEM_BUNDLE).exists() else ""
        self.bundle.write_text(system + (d / "ca.crt").read_text())


    def expired(self):
        """The server's key in a certificate from the same authority that expired long ago
        (1 to 2 January 2020); made once, then kept."""
        d = self.dir
        if not (d / "expired.crt").exists():
            (d / "ca.cnf").write_text(
                f"[ca]\ndefault_ca = test\n[test]\ndatabase = {d}/index.txt\n"
                f"new_certs_dir = {d}\nserial = {d}/serial\ndefault_md = sha256\n"
                "policy = any\ncopy_extensions = copy\n[any]\ncommonName = supplied\n")
            (d / "index.txt").write_text("")
            (d / "serial").write_text("1000\n")
            _openssl("ca", "-batch", "-config", d / "ca.cnf", "-cert", d / "ca.crt",
                     "-keyfile", d / "ca.key", "-in", d / "server.csr", "-out", d / "expired.crt",
                     "-startdate", "20200101000000Z", "-enddate", "20200102000000Z",
                     "-extfile", d / "ext.cnf")
        return d / "expired.crt"


class _HandshakeInHandlerServer(http.server.ThreadingHTTPServer):
    """The TLS handshake of each connection runs on that connection's own thread. Made in
    accept(), as a wrapped listening socket does it, one client that opens a connection and is
    slow to speak (or never does: an engine's spare connection) holds up every other request of
    the page, and a media element waiting on its data stalls."""

    daemon_threads = True

    def finish_request(self, request, client_address):
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return  # the client's failure to agree is what some tests look for; nothing to serve
        super().finish_request(request, client_address)


class HttpsServer:
    """A ThreadingHTTPServer on `host` (127.0.0.1 unless told) at `port` (0: any free one), with
    TLS from certs (its server certificate unless `certificate` names another for the same key),
    serving on a thread of its own until close(). With `client_certificate` "required", the
    handshake requires one from the test authority; with "offered", the server asks for one
    over TLS 1.3 and goes on without it."""

    def __init__(self, handler, certs, port=0, host="127.0.0.1", certificate=None,
                 client_certificate=None):
        self.httpd = _HandshakeInHandlerServer((host, port), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate or certs.server_certificate, certs.server_key)
        if client_certificate:
            context.verify_mode = {"required": ssl.CERT_REQUIRED,
                                   "offered": ssl.CERT_OPTIONAL}[client_certificate]
            context.load_verify_locations(certs.dir / "ca.crt")
        if client_certificate == "offered":
            context.minimum_version = ssl.TLSVersion.TLSv1_3
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True,
                                                do_handshake_on_connect=False)
        self.port = self.httpd.server_address[1]
        self.url = f"https://{host}:{self.port}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
