"""The Python client's frame reader with shared memory: a peer playing the
daemon on a real Unix socket passes a sealed memory file beside a reply with
the shared-memory flag, as docs/protocol.md lays it out; the reader maps it
read-only. A flagged frame without its descriptor, or a descriptor beside a
frame without the flag, is a protocol error.
"""
import array
import fcntl
import os
import shutil
import socket
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gxclient  # noqa: E402

SIZE = 0x24000
NAME = "kGXConnectionMessageSensorRecorderAccelGetDataByID"


def frame(kind, flags, name, serial=1):
    body = name.encode("utf-8")
    return struct.pack("<IIHHIQ", gxclient.MAGIC, len(body), kind, flags, len(body), serial) + body


def sealed_region():
    """(owner's read-write descriptor, read-only descriptor for the peer)."""
    fd = os.memfd_create("recorder", os.MFD_CLOEXEC | os.MFD_ALLOW_SEALING)
    os.ftruncate(fd, SIZE)
    read_only = os.open("/proc/self/fd/%d" % fd, os.O_RDONLY | os.O_CLOEXEC)
    fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW | fcntl.F_SEAL_SEAL)
    return fd, read_only


class RegionReaderTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx-region-")
        os.makedirs(os.path.join(self.root, "run"))
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(os.path.join(self.root, "run", gxclient.SERVICE))
        self.listener.listen(1)
        self.client = gxclient.GXClient(root=self.root, timeout=120)
        self.daemon, _ = self.listener.accept()

    def tearDown(self):
        self.client.close()
        self.daemon.close()
        self.listener.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def send(self, data, fd=None):
        ancillary = [] if fd is None else [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [fd]))]
        self.assertEqual(self.daemon.sendmsg([data], ancillary), len(data))

    def test_a_flagged_reply_maps_the_region_read_only(self):
        owner, read_only = sealed_region()
        try:
            os.pwrite(owner, b"accel", 0)
            # The descriptor leaves with the send that begins the flagged frame.
            self.send(frame(gxclient.MESSAGE, 0, "Before"))
            self.send(frame(gxclient.REPLY, gxclient.FLAG_SHARED_MEMORY, NAME), read_only)
            self.assertEqual(self.client.recv(), ("Before", None))
            name, region = self.client.recv()
            self.assertEqual(name, NAME)
            self.assertEqual(len(region), SIZE)
            self.assertEqual(region[:5], b"accel")
            with self.assertRaises(TypeError):
                region[0] = 1
            # The daemon's later writes show through the same memory.
            os.pwrite(owner, b"B", 0)
            self.assertEqual(region[:1], b"B")
            region.close()
            self.send(frame(gxclient.MESSAGE, 0, "After"))
            self.assertEqual(self.client.recv(), ("After", None))
        finally:
            os.close(owner)
            os.close(read_only)

    def test_a_flag_and_a_descriptor_that_do_not_pair_are_refused(self):
        owner, read_only = sealed_region()
        try:
            for data, fd, reason in ((frame(gxclient.REPLY, gxclient.FLAG_SHARED_MEMORY, NAME), None,
                                      "without its descriptor"),
                                     (frame(gxclient.REPLY, 0, NAME), read_only, "without a shared-memory frame"),
                                     (frame(gxclient.MESSAGE, gxclient.FLAG_SHARED_MEMORY, NAME), None,
                                      "bad shared-memory frame")):
                with self.subTest(reason=reason):
                    self.tearDown()
                    self.setUp()
                    self.send(data, fd)
                    with self.assertRaises(gxclient.ProtocolError) as refused:
                        self.client.recv()
                    self.assertIn(reason, str(refused.exception))
        finally:
            os.close(owner)
            os.close(read_only)


if __name__ == "__main__":
    unittest.main()
