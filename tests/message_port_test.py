#!/usr/bin/env python3
"""The daemon's numbered-routine ports spoken by an independent client.

Requests are built here from the byte layout alone (socket, struct): a
24-byte little-endian header (bits, size, remote port, local port, voucher,
id), the data-representation record and the arguments. gx_port_tool serves
the ports under a temporary PLATFORM_ROOT.
"""
import os
import socket
import struct
import subprocess
import tempfile
import unittest

BINARY_DIR = os.environ.get("GX_BINARY_DIR", "build")
TOOL = os.path.join(BINARY_DIR, "tests", "tools", "gx_port_tool")
PORTS = ("com.zarvo.geofixd.synchronous", "com.zarvo.geofixd.spi")
FIRST_ID = 1846873
PING = FIRST_ID + 19
NDR = bytes([0, 0, 0, 0, 1, 0, 0, 0])
TIMEOUT = 60


def r4(n):
    return (n + 3) & ~3


def header(msg_id, size, bits=0x13, remote=0x1234):
    return struct.pack("<IIIIIi", bits, size, remote, 0, 0, msg_id)


def simple(msg_id, args=b"", bits=0x13):
    body = NDR + args if args else b""
    return header(msg_id, 24 + len(body), bits) + body


def string_arg(text, count=None):
    raw = text.encode() + b"\0"
    if count is None:
        count = len(raw)
    return struct.pack("<II", 0, count) + raw.ljust(r4(len(raw)), b"\0")


class MessagePortTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.TemporaryDirectory()
        env = dict(os.environ, PLATFORM_ROOT=cls.root.name)
        cls.server = subprocess.Popen([TOOL, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        line = cls.server.stdout.readline().decode().strip()
        if line != "READY":
            raise RuntimeError("gx_port_tool did not start: %r" % line)

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.wait(timeout=TIMEOUT)
        cls.root.cleanup()

    def connect(self, name=PORTS[0]):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        s.settimeout(TIMEOUT)
        s.connect(os.path.join(self.root.name, "run", name))
        self.addCleanup(s.close)
        return s

    def call(self, request, name=PORTS[0]):
        s = self.connect(name)
        s.send(request)
        reply = s.recv(4096)
        bits, size, remote, local, _, rid = struct.unpack_from("<IIIIIi", reply)
        self.assertEqual(size, len(reply))
        self.assertEqual(local, 0)
        self.assertEqual(remote, 0x1234)
        self.assertEqual(reply[24:32], NDR)
        code = struct.unpack_from("<i", reply, 32)[0]
        return bits, rid, code, reply

    def test_ping_on_both_ports(self):
        for name in PORTS:
            bits, rid, code, reply = self.call(simple(PING), name)
            self.assertEqual((rid, code, len(reply), bits), (PING + 100, 0, 36, 0x13))

    def test_identifiers_outside_the_table(self):
        for msg_id in (FIRST_ID - 1, FIRST_ID + 44, 183319414, -5):
            _, rid, code, reply = self.call(simple(msg_id))
            self.assertEqual((rid, code, len(reply)), (msg_id + 100, -303, 36))

    def test_bad_requests_are_refused(self):
        cases = [
            ("ping with 4 bytes too many", simple(PING, struct.pack("<I", 7)), -304),
            ("ping marked complex", simple(PING, bits=0x80000013), -304),
            ("string count 1025", simple(FIRST_ID + 30, string_arg("x" * 1023, count=1025)), -304),
            ("string without its NUL", simple(FIRST_ID + 30, struct.pack("<II", 0, 4) + b"abcd"), -304),
            ("size not 40 + r(count)", simple(FIRST_ID + 30, string_arg("abc") + b"\0" * 4), -304),
            # Accepted by the checks: the log dump serves the server's own
            # user; the authorization routine refuses a caller without its
            # entitlement.
            ("string of 1024", simple(FIRST_ID + 30, string_arg("y" * 1023)), 0),
            ("two strings and a bool", simple(FIRST_ID + 2, string_arg("a") + string_arg("b") + b"\1\0\0\0"), 5),
        ]
        for label, request, expected in cases:
            with self.subTest(label):
                _, rid, code, reply = self.call(request)
                self.assertEqual((code, len(reply)), (expected, 36))
                self.assertEqual(rid, struct.unpack_from("<i", request, 20)[0] + 100)

    def test_client_trailer_is_never_read(self):
        # A forged trailer after the ping is part of the datagram, so the
        # request is 24 + 52 bytes long and refused; it is never a trailer.
        forged = struct.pack("<II", 0, 52) + b"\0" * 44
        _, _, code, _ = self.call(simple(PING) + forged)
        self.assertEqual(code, -304)

    def test_complex_request_with_block(self):
        block = b"route-hint"
        def request(count):
            body = struct.pack("<I", 1) + struct.pack("<QBBBBI", 0xdeadbeef, 1, 1, 0, 1, len(block)) + NDR
            body += struct.pack("<I", count)
            return header(FIRST_ID + 40, 24 + len(body), bits=0x80000013) + body + block
        self.assertEqual(self.call(request(len(block)))[2], 5)
        self.assertEqual(self.call(request(len(block) + 1))[2], -300)
        # Block bytes that do not match the descriptor: the datagram is no message.
        self.assertEqual(self.call(request(len(block))[:-1])[2], -304)

    def test_oversized_request_and_many_requests_on_one_connection(self):
        s = self.connect()
        s.send(header(PING, 3000) + b"\0" * 3000)
        reply = s.recv(4096)
        self.assertEqual(struct.unpack_from("<i", reply, 20)[0], PING + 100)
        self.assertEqual(struct.unpack_from("<i", reply, 32)[0], -304)
        for _ in range(3):
            s.send(simple(PING))
            reply = s.recv(4096)
            self.assertEqual(struct.unpack_from("<i", reply, 32)[0], 0)

    def test_short_datagram_is_dropped(self):
        s = self.connect()
        s.send(b"\1\2\3")
        s.send(simple(PING))
        reply = s.recv(4096)
        self.assertEqual(struct.unpack_from("<ii", reply, 20)[0], PING + 100)


if __name__ == "__main__":
    unittest.main()
