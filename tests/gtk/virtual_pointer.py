"""A pointer of the tests' own on a wlroots compositor (sway), through the virtual-pointer
protocol (zwlr_virtual_pointer_manager_v1), spoken directly over the compositor's socket: the
wire format is small, and no Debian package ships a client for it.

The pointer lives as long as the object: a seat has pointer capability only while some pointer
is attached, and a client binds its wl_pointer only after it hears of that capability, so a
pointer made just for one click would click before anyone listens."""

import socket
import struct
import time

BUTTON_LEFT = 0x110  # BTN_LEFT of linux/input-event-codes.h
PRESSED, RELEASED = 1, 0

# Request numbers, in the order the protocols declare them.
DISPLAY_SYNC, DISPLAY_GET_REGISTRY = 0, 1
REGISTRY_BIND = 0
MANAGER_CREATE_POINTER = 0
POINTER_MOTION_ABSOLUTE, POINTER_BUTTON, POINTER_FRAME, POINTER_DESTROY = 1, 2, 4, 8


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualPointer:
    def __init__(self, wayland_socket, width, height):
        self.width, self.height = width, height
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(str(wayland_socket))
        self.next_id = 2
        self.buffer = b""
        registry = self._new_id()
        self._send(1, DISPLAY_GET_REGISTRY, struct.pack("=I", registry))
        globals_ = {}
        for sender, opcode, body in self._roundtrip():
            if sender == registry and opcode == 0:  # wl_registry.global
                name, = struct.unpack_from("=I", body)
                length, = struct.unpack_from("=I", body, 4)
                interface = body[8:8 + length - 1].decode()
                version, = struct.unpack_from("=I", body, 8 + length + (-length % 4))
                globals_[interface] = (name, version)
        wanted = "zwlr_virtual_pointer_manager_v1"
        if wanted not in globals_:
            raise RuntimeError(f"the compositor offers no {wanted}")
        name, _ = globals_[wanted]
        manager = self._new_id()
        self._send(registry, REGISTRY_BIND,
                   struct.pack("=I", name) + _string(wanted) + struct.pack("=II", 1, manager))
        self.pointer = self._new_id()
        # No seat named: the compositor's default seat.
        self._send(manager, MANAGER_CREATE_POINTER, struct.pack("=II", 0, self.pointer))
        self._roundtrip()

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, sender, opcode, body=b""):
        self.sock.sendall(struct.pack("=II", sender, (8 + len(body)) << 16 | opcode) + body)

    def _roundtrip(self):
        """Events up to the answer of a sync, which the compositor sends after everything
        asked before it; a protocol error ends the connection with a message."""
        callback = self._new_id()
        self._send(1, DISPLAY_SYNC, struct.pack("=I", callback))
        events = []
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < (
                    struct.unpack_from("=I", self.buffer, 4)[0] >> 16):
                data = self.sock.recv(65536)
                if not data:
                    raise RuntimeError("the compositor closed the connection")
                self.buffer += data
            sender, word = struct.unpack_from("=II", self.buffer)
            size = word >> 16
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if sender == 1 and word & 0xFFFF == 0:  # wl_display.error
                raise RuntimeError(f"protocol error: {body!r}")
            if sender == callback:
                return events
            events.append((sender, word & 0xFFFF, body))

    def _time(self):
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def move(self, x, y):
        self._send(self.pointer, POINTER_MOTION_ABSOLUTE,
                   struct.pack("=IIIII", self._time(), x, y, self.width, self.height))
        self._send(self.pointer, POINTER_FRAME)
        self._roundtrip()

    def click(self, x, y, button=BUTTON_LEFT):
        self.move(x, y)
        for state in (PRESSED, RELEASED):
            self._send(self.pointer, POINTER_BUTTON,
                       struct.pack("=III", self._time(), button, state))
            self._send(self.pointer, POINTER_FRAME)
            self._roundtrip()
            time.sleep(0.05)

    def close(self):
        try:
            self._send(self.pointer, POINTER_DESTROY)
            self._roundtrip()
        except OSError:
            pass
        self.sock.close()
