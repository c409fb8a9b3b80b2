#!/usr/bin/env python3
"""The named client channel spoken by an independent client.

The client side here is written from the wire layout alone (socket, struct,
plistlib): 24-byte little-endian header, then the name, then a binary
property list. gx_channel_tool serves "com.zarvo.geofixd.registration"
under a temporary PLATFORM_ROOT, or acts as the client end against a server
written here.
"""
import os
import plistlib
import queue
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BINARY_DIR = os.environ.get("GX_BINARY_DIR", "build")
TOOL = os.path.join(BINARY_DIR, "tests", "tools", "gx_channel_tool")
NOTIFY = os.path.join(BINARY_DIR, "tools", "gx-notify")
SERVICE = "com.zarvo.geofixd.registration"
MAGIC = 0x4D4E5847
HEADER = struct.Struct("<IIHHIQ")
MESSAGE, WANTS_REPLY, REPLY, ERROR_REPLY = 1, 2, 3, 4
TIMEOUT = 60


def frame(kind, name, payload=None, serial=0, raw_info=None):
    name_bytes = name.encode("utf-8")
    info = raw_info
    if payload is not None:
        info = plistlib.dumps(payload, fmt=plistlib.FMT_BINARY)
    flags = 1 if info is not None else 0
    body = name_bytes + (info or b"")
    return HEADER.pack(MAGIC, len(body), kind, flags, len(name_bytes), serial) + body


class Peer:
    """One end of a channel connection, framed by hand."""

    opened = []

    def __init__(self, sock):
        Peer.opened.append(sock)
        self.sock = sock
        self.sock.settimeout(TIMEOUT)
        self.serial = 0

    def send(self, kind, name, payload=None, serial=None, raw_info=None):
        if serial is None:
            self.serial += 1
            serial = self.serial
        self.sock.sendall(frame(kind, name, payload, serial, raw_info))
        return serial

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def recv(self):
        """(kind, name, payload or None, serial), or None at end of stream."""
        header = self._exact(HEADER.size)
        if header is None:
            return None
        magic, body, kind, flags, name_length, serial = HEADER.unpack(header)
        assert magic == MAGIC, hex(magic)
        data = self._exact(body)
        name = data[:name_length].decode("utf-8")
        payload = plistlib.loads(data[name_length:]) if flags & 1 else None
        return kind, name, payload, serial

    def at_end(self):
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def close(self):
        self.sock.close()


class Tool:
    def __init__(self, mode):
        self.proc = subprocess.Popen([TOOL, mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=dict(os.environ))
        self.lines = queue.Queue()
        self.err = []
        self.pumps = [threading.Thread(target=self._pump, args=(self.proc.stdout, self.lines.put), daemon=True),
                      threading.Thread(target=self._pump, args=(self.proc.stderr, self.err.append), daemon=True)]
        for pump in self.pumps:
            pump.start()

    @staticmethod
    def _pump(stream, sink):
        for line in stream:
            sink(line.decode("utf-8", "replace").rstrip("\n"))

    def expect(self, prefix):
        deadline = time.monotonic() + TIMEOUT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no line starting with %r; stderr: %s" % (prefix, "\n".join(self.err)))
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line.startswith(prefix):
                return line

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        for pump in self.pumps:
            pump.join(timeout=TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode

    def stderr_text(self):
        return "\n".join(self.err)

    def expect_stderr(self, text):
        # stderr is pumped by its own thread: a line may lag the stdout line
        # that followed it.
        deadline = time.monotonic() + TIMEOUT
        while text not in self.stderr_text():
            if time.monotonic() > deadline:
                raise AssertionError("no stderr text %r; stderr: %s" % (text, self.stderr_text()))
            time.sleep(0.01)


class ChannelTestBase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="gx_channel.")
        os.environ["PLATFORM_ROOT"] = self._tmp.name
        self.socket_path = os.path.join(self._tmp.name, "run", SERVICE)
        self.tools = []
        self.sockets = []

    def tearDown(self):
        for tool in self.tools:
            tool.stop()
        for sock in Peer.opened + self.sockets:
            sock.close()
        Peer.opened.clear()
        self._tmp.cleanup()

    def start(self, mode):
        tool = Tool(mode)
        self.tools.append(tool)
        return tool


class ServerTest(ChannelTestBase):
    def setUp(self):
        super().setUp()
        self.server = self.start("serve")
        self.server.expect("LISTENING")

    def connect(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.socket_path)
        self.server.expect("CONNECT")
        return Peer(s)

    def test_socket_is_named_after_the_service_and_open_to_all(self):
        mode = os.stat(self.socket_path).st_mode
        self.assertEqual(mode & 0o777, 0o666)
        second = self.start("serve")
        second.expect("FAILED")
        self.assertEqual(second.stop(), 1)

    def test_typed_messages_replies_and_peer_identity(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(self.socket_path)
        line = self.server.expect("CONNECT")
        self.assertIn("pid=%d " % os.getpid(), line)
        self.assertIn("uid=%d " % os.getuid(), line)
        self.assertTrue(line.endswith("exe=" + os.readlink("/proc/self/exe")), line)
        peer = Peer(s)

        payload = {"i": 7, "big": 2 ** 40, "f": 2.5, "s": "text \u00e9", "yes": True, "d": b"\x00\x01",
                   "list": [1, "two"], "nested": {"x": -1}}
        serial = peer.send(WANTS_REPLY, "Echo", payload)
        self.assertEqual(peer.recv(), (REPLY, "Echo", payload, serial))

        peer.send(MESSAGE, "Echo", {"plain": 1})
        self.assertEqual(peer.recv()[:3], (MESSAGE, "Echo", {"plain": 1}))

        peer.send(MESSAGE, "SendMe", {"Name": "kGXConnectionMessageLocation", "Payload": {"lat": 1.25}})
        self.assertEqual(peer.recv()[:3], (MESSAGE, "kGXConnectionMessageLocation", {"lat": 1.25}))

        # A reply goes out once; the second attempt is refused.
        serial = peer.send(WANTS_REPLY, "ReplyTwice", {})
        self.assertEqual(peer.recv(), (REPLY, "ReplyTwice", {"n": 1}, serial))
        self.server.expect("SECOND-REPLY false")
        serial = peer.send(WANTS_REPLY, "Echo", {"after": True})
        self.assertEqual(peer.recv(), (REPLY, "Echo", {"after": True}, serial))

        # The server asks; the answer reaches its reply handler.
        peer.send(MESSAGE, "Ask")
        kind, name, question, asked = peer.recv()
        self.assertEqual((kind, name, question), (WANTS_REPLY, "Question", {"v": 1}))
        peer.send(REPLY, "Question", {"a": 42}, serial=asked)
        self.server.expect("ANSWER Question 42")
        peer.close()
        self.server.expect("DISCONNECT")

    def test_invalid_payloads_are_dropped_and_the_connection_survives(self):
        peer = self.connect()
        peer.send(WANTS_REPLY, "Echo", {"obj": {"$class": "NSEvilThing", "x": 1}})
        self.server.expect("DROPPED Echo")
        peer.send(WANTS_REPLY, "Echo", raw_info=b"not a property list")
        self.server.expect("DROPPED Echo")
        peer.send(WANTS_REPLY, "Echo", raw_info=plistlib.dumps([1, 2], fmt=plistlib.FMT_BINARY))
        self.server.expect("DROPPED Echo")
        deep = {}
        for _ in range(40):
            deep = {"c": deep}
        peer.send(WANTS_REPLY, "Echo", deep)
        self.server.expect("DROPPED Echo")
        peer.send(WANTS_REPLY, "NoSuchMessage", {})
        peer.send(REPLY, "Stray", {}, serial=999)
        allowed = {"obj": {"$class": "GXTestPoint", "x": 1}}
        serial = peer.send(WANTS_REPLY, "Echo", allowed)
        # Only the admitted message was answered, in order.
        self.assertEqual(peer.recv(), (REPLY, "Echo", allowed, serial))
        peer.close()
        self.server.expect("DISCONNECT")
        for text in ("The received data object is invalid.", "Unhandled message NoSuchMessage", "unknown serial 999"):
            self.server.expect_stderr(text)

    def test_pending_reply_gets_an_empty_message_when_the_peer_closes(self):
        for reset in (False, True):
            peer = self.connect()
            peer.send(MESSAGE, "Ask")
            self.assertEqual(peer.recv()[:2], (WANTS_REPLY, "Question"))
            if reset:
                peer.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            peer.close()
            self.server.expect("ANSWER-EMPTY")
            self.server.expect("DISCONNECT")

    def test_server_close_delivers_what_it_sent_first(self):
        peer = self.connect()
        peer.send(MESSAGE, "Echo", {"last": "words"})
        peer.send(MESSAGE, "Close")
        self.assertEqual(peer.recv()[:3], (MESSAGE, "Echo", {"last": "words"}))
        self.assertIsNone(peer.recv())
        self.server.expect("CLOSING")

    def test_oversize_and_garbage_frames_close_the_connection(self):
        for bad in (HEADER.pack(MAGIC, (16 << 20) + 1, MESSAGE, 1, 0, 1),
                    b"HTTP/1.1 GET /\r\n\r\n" + b"\0" * 8,
                    HEADER.pack(MAGIC, 4, 9, 0, 4, 1) + b"Kind",
                    # Shared memory flows from the daemon only.
                    HEADER.pack(MAGIC, 4, REPLY, 2, 4, 1) + b"Read",
                    HEADER.pack(MAGIC, 4, MESSAGE, 2, 4, 2) + b"Read"):
            peer = self.connect()
            peer.sock.sendall(bad)
            self.server.expect("DISCONNECT")
            self.assertTrue(peer.at_end())
            peer.close()
        for text in ("exceeds the 16 MiB limit", "bad frame magic", "unknown frame kind 9",
                     "a client sent a shared-memory frame", "shared-memory flag on a frame that is not a reply"):
            self.server.expect_stderr(text)
        # The server still serves.
        peer = self.connect()
        serial = peer.send(WANTS_REPLY, "Echo", {"ok": True})
        self.assertEqual(peer.recv(), (REPLY, "Echo", {"ok": True}, serial))


class ClientEndTest(ChannelTestBase):
    """The client end against a daemon stand-in written here."""

    def listen(self):
        os.makedirs(os.path.dirname(self.socket_path), exist_ok=True)
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sockets.append(s)
        s.bind(self.socket_path)
        s.listen(4)
        s.settimeout(TIMEOUT)
        return s

    def accept(self, listener):
        conn, _ = listener.accept()
        return Peer(conn)

    def test_reconnects_on_the_start_notification_and_registers_first(self):
        listener = self.listen()
        client = self.start("client")
        peer = self.accept(listener)
        client.expect("READY")
        self.assertEqual(peer.recv()[:3], (MESSAGE, "kGXConnectionMessageOther", {"k": "other"}))
        self.assertEqual(peer.recv()[:3],
                         (MESSAGE, "kGXConnectionMessageRegistration", {"client": "gx_channel_tool"}))
        peer.send(MESSAGE, "Ping", {"n": 1})
        client.expect("GOT Ping 1 last=1")

        # The daemon exits: the client drops the connection and waits. A start
        # notice heard before the drop would find the old connection and do nothing.
        peer.close()
        listener.close()
        os.unlink(self.socket_path)
        client.expect_stderr("Destroying connection")
        listener = self.listen()
        with self.assertRaises(socket.timeout):
            listener.settimeout(0.3)
            listener.accept()
        listener.settimeout(TIMEOUT)

        # The daemon announces its start: reconnect, registration first.
        subprocess.run([NOTIFY, "post", SERVICE], check=True, env=dict(os.environ), timeout=TIMEOUT)
        peer = self.accept(listener)
        self.assertEqual(peer.recv()[:3],
                         (MESSAGE, "kGXConnectionMessageRegistration", {"client": "gx_channel_tool"}))
        self.assertEqual(peer.recv()[:3], (MESSAGE, "kGXConnectionMessageOther", {"k": "other"}))
        peer.send(MESSAGE, "Ping", {"n": 2})
        client.expect("GOT Ping 2 last=2")
        self.assertEqual(client.stop(), 0)
        self.assertTrue(peer.at_end())
        err = client.stderr_text()
        self.assertIn("received daemon start notification for service " + SERVICE, err)
        self.assertIn("Destroying connection", err)


if __name__ == "__main__":
    unittest.main()
