"""Real pointer and key input on KWin's Wayland session, through its fake-input
protocol (org_kde_kwin_fake_input, described in plasma-wayland-protocols'
fake-input.xml). A minimal Wayland client over the compositor's socket: it binds
the global, authenticates and sends requests; KWin accepts them when started
with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
"""

import os
import socket
import struct

INTERFACE = "org_kde_kwin_fake_input"

# Request opcodes, in the protocol's order.
AUTHENTICATE = 0
BUTTON = 2
MOTION_ABSOLUTE = 9
KEYBOARD_KEY = 10

BTN_LEFT = 0x110
BTN_RIGHT = 0x111
KEY_ESC = 1
KEY_DOWN = 108
KEY_ENTER = 28

DISPLAY_ID = 1
REGISTRY_ID = 2
SYNC_ID = 3
FAKE_INPUT_ID = 4


def _string(text):
    data = text.encode() + b"\0"
    padded = data + b"\0" * (-len(data) % 4)
    return struct.pack("<I", len(data)) + padded


def _fixed(value):
    return struct.pack("<i", int(round(value * 256)))


class FakeInput:
    def __init__(self, runtime_dir, display):
        path = display if display.startswith("/") else os.path.join(runtime_dir, display)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self._send(DISPLAY_ID, 1, struct.pack("<I", REGISTRY_ID))   # wl_display.get_registry
        name, version = self._find_global()
        # wl_registry.bind(name, interface, version, new id)
        self._send(REGISTRY_ID, 0, struct.pack("<I", name) + _string(INTERFACE)
                   + struct.pack("<II", min(version, 4), FAKE_INPUT_ID))
        self._send(FAKE_INPUT_ID, AUTHENTICATE, _string("tindravel-e2e") + _string("end-to-end test"))
        self.roundtrip()

    def _send(self, obj, opcode, payload):
        self.sock.sendall(struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload)

    def _events(self):
        """Reads events until the sync callback fires; yields (object, opcode, payload)."""
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack_from("<II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                payload, self.buffer = self.buffer[8:size], self.buffer[size:]
                yield obj, word & 0xFFFF, payload
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the compositor closed the connection")
            self.buffer += chunk

    def roundtrip(self):
        self._send(DISPLAY_ID, 0, struct.pack("<I", SYNC_ID))   # wl_display.sync
        for obj, opcode, payload in self._events():
            if obj == DISPLAY_ID and opcode == 0:   # wl_display.error
                raise ConnectionError("Wayland protocol error: %r" % payload)
            if obj == SYNC_ID:
                return

    def _find_global(self):
        self._send(DISPLAY_ID, 0, struct.pack("<I", SYNC_ID))
        found = None
        for obj, opcode, payload in self._events():
            if obj == REGISTRY_ID and opcode == 0:   # wl_registry.global
                name, length = struct.unpack_from("<II", payload)
                interface = payload[8:8 + length - 1].decode()
                version = struct.unpack_from("<I", payload, 8 + length + (-length % 4))[0]
                if interface == INTERFACE:
                    found = (name, version)
            elif obj == SYNC_ID:
                break
        if not found:
            raise ConnectionError("the compositor offers no " + INTERFACE)
        return found

    def move(self, x, y):
        self._send(FAKE_INPUT_ID, MOTION_ABSOLUTE, _fixed(x) + _fixed(y))
        self.roundtrip()

    def button(self, button, pressed):
        self._send(FAKE_INPUT_ID, BUTTON, struct.pack("<II", button, 1 if pressed else 0))
        self.roundtrip()

    def key(self, code):
        for state in (1, 0):
            self._send(FAKE_INPUT_ID, KEYBOARD_KEY, struct.pack("<II", code, state))
        self.roundtrip()

    def close(self):
        self.sock.close()
