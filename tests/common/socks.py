"""A SOCKS5 proxy on loopback for the tests (RFC 1928, no authentication, CONNECT only), on a
thread of its own: it connects where each client asks and relays both ways, and when that
connection fails it answers with the reply code a real proxy sends for the reason (connection
refused, host unreachable, general failure). It logs each address asked for."""
import socket
import struct
import threading

# RFC 1928, section 6.
SUCCEEDED, GENERAL_FAILURE, HOST_UNREACHABLE, CONNECTION_REFUSED = 0, 1, 4, 5


class Socks5Proxy:
    def __init__(self):
        self.log = []  # (host, port) asked for, in order
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.url = f"socks5://127.0.0.1:{self.port}"
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(client,), daemon=True).start()

    def handle(self, client):
        with client:
            try:
                target = self.negotiate(client)
            except (OSError, ValueError):
                return
            if target is None:
                return
            try:
                upstream = socket.create_connection(target, timeout=10)
            except ConnectionRefusedError:
                return self.reply(client, CONNECTION_REFUSED)
            except socket.gaierror:
                return self.reply(client, HOST_UNREACHABLE)
            except OSError:
                return self.reply(client, GENERAL_FAILURE)
            with upstream:
                upstream.settimeout(None)
                self.reply(client, SUCCEEDED)
                threading.Thread(target=relay, args=(upstream, client), daemon=True).start()
                relay(client, upstream)

    def negotiate(self, client):
        """The client's greeting and request; the (host, port) to connect to, or None."""
        version, count = read(client, 2)
        methods = read(client, count)
        if version != 5 or 0 not in methods:
            client.sendall(b"\x05\xff")
            return None
        client.sendall(b"\x05\x00")
        version, command, _, kind = read(client, 4)
        if kind == 1:
            host = socket.inet_ntop(socket.AF_INET, read(client, 4))
        elif kind == 3:
            host = read(client, read(client, 1)[0]).decode("ascii")
        elif kind == 4:
            host = socket.inet_ntop(socket.AF_INET6, read(client, 16))
        else:
            raise ValueError("address type")
        port = struct.unpack("!H", read(client, 2))[0]
        self.log.append((host, port))
        if version != 5 or command != 1:
            self.reply(client, 7)  # command not supported
            return None
        return host, port

    def reply(self, client, code):
        client.sendall(bytes([5, code, 0, 1, 0, 0, 0, 0, 0, 0]))

    def close(self):
        self.socket.shutdown(socket.SHUT_RDWR)  # wakes the accept, which holds the port
        self.socket.close()


def read(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise ValueError("the client went away")
        data += chunk
    return data


def relay(source, sink):
    try:
        while chunk := source.recv(65536):
            sink.sendall(chunk)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
