"""The tools that answer with what they read (gx-notify get, gx-lock state, gx-alert list, gxports.py) exit 1 when
the answer cannot be written or read: a caller must not take an empty answer for the state."""
import os
import plistlib
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.request

BIN = os.environ.get("GX_BINARY_DIR", "build")
SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests"))
import gxclient  # noqa: E402
import gxports  # noqa: E402


def answer_once(path, reply):
    """A stand-in for the daemon's routine port: reads one request on `path` and sends `reply`."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(path)
    listener.listen(1)

    def serve():
        with listener:
            connection, _ = listener.accept()
            with connection:
                connection.recv(gxports.LARGEST_REQUEST)
                connection.send(reply)

    served = threading.Thread(target=serve)
    served.start()
    return served


class ToolOutputTest(unittest.TestCase):
    def test_an_answer_that_cannot_be_written_is_a_failure(self):
        cases = ([os.path.join(BIN, "tools", "gx-notify"), "get", "com.example.state"],
                 [os.path.join(BIN, "tools", "gx-lock", "gx-lock"), "state"])
        with tempfile.TemporaryDirectory() as root:
            env = dict(os.environ, PLATFORM_ROOT=root)
            for argv in cases:
                answered = subprocess.run(argv, capture_output=True, env=env, timeout=60)
                self.assertEqual(answered.returncode, 0, answered.stderr)
                self.assertTrue(answered.stdout)
                with open("/dev/full", "w") as full:
                    unwritten = subprocess.run(argv, stdout=full, stderr=subprocess.PIPE, env=env, timeout=60)
                self.assertEqual(unwritten.returncode, 1, argv)

    def test_an_alert_list_from_a_folder_it_cannot_use_is_a_failure(self):
        gx_alert = os.path.join(BIN, "tools", "gx-alert", "gx-alert")

        def open_to_others(folder):
            os.makedirs(folder)
            os.chmod(folder, 0o755)

        def not_a_folder(folder):
            os.makedirs(os.path.dirname(folder))
            open(folder, "w").close()

        for make in (open_to_others, not_a_folder):
            with tempfile.TemporaryDirectory() as root:
                env = dict(os.environ, PLATFORM_ROOT=root)
                listed = subprocess.run([gx_alert, "list"], capture_output=True, env=env, timeout=60)
                # No folder yet: no alert is pending.
                self.assertEqual((listed.returncode, listed.stdout), (0, b""), listed.stderr)
                folder = os.path.join(root, "run", "alerts")
                make(folder)
                listed = subprocess.run([gx_alert, "list"], capture_output=True, env=env, timeout=60)
                self.assertEqual(listed.returncode, 1, make.__name__)
                self.assertIn(b"alerts folder", listed.stderr, make.__name__)

    def test_a_reply_it_cannot_read_is_a_failure_in_one_line(self):
        def head(size, bits=0):
            return struct.pack("<IIIIIi", bits, size, 0, 0, 0, 100)

        def block_reply(block):
            descriptor = struct.pack("<QBBBBI", 0, 0, 1, 0, 1, len(block))
            return (head(56, gxports.COMPLEX) + struct.pack("<I", 1) + descriptor + gxports.NDR +
                    struct.pack("<I", len(block)) + block)

        cases = (("cut inside the header", b"\x01\x02", ["ping"]),
                 ("no return code", head(24), ["ping"]),
                 ("no location after the code", head(40) + gxports.NDR + struct.pack("<i", 0), ["location", "x"]),
                 ("a value that is no property list", block_reply(b"not a plist"), ["get-default", "Key"]))
        for label, reply, argv in cases:
            with tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "run"))
                served = answer_once(os.path.join(root, "run", gxports.SYNCHRONOUS), reply)
                answered = subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "gxports.py"), "--root", root]
                                          + argv, capture_output=True, text=True, timeout=60)
                served.join()
                self.assertEqual(answered.returncode, 1, label)
                self.assertNotIn("Traceback", answered.stderr, label)
                self.assertEqual(len(answered.stderr.splitlines()), 1, (label, answered.stderr))
                self.assertIn("reply", answered.stderr, label)

    def test_a_fix_whose_time_cannot_be_shown_is_dropped_not_a_crash(self):
        def fix(timestamp):
            values = dict.fromkeys(gxclient.LOCATION_FIELDS, 0)
            values.update(latitude=1.5, longitude=2.5, timestamp=timestamp, type=1)
            return gxclient.LOCATION.pack(*(values[f] for f in gxclient.LOCATION_FIELDS))

        def frame(name, payload):
            body = name.encode() + plistlib.dumps(payload, fmt=plistlib.FMT_BINARY)
            return gxclient.HEADER.pack(gxclient.MAGIC, len(body), gxclient.MESSAGE, 1, len(name.encode()), 1) + body

        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "run"))
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(os.path.join(root, "run", gxclient.SERVICE))
            listener.listen(1)

            def serve():
                with listener:
                    connection, _ = listener.accept()
                    with connection:
                        for timestamp in (1e300, float("nan"), 10.0):
                            connection.sendall(frame(gxclient.LOCATION_MESSAGE, {"Locations": fix(timestamp)}))
                        while connection.recv(65536):  # until the client hangs up
                            pass

            served = threading.Thread(target=serve)
            served.start()
            listened = subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "gxclient.py"), "--root", root,
                                       "--count", "1"], capture_output=True, text=True, timeout=60)
            served.join()
        self.assertEqual(listened.returncode, 0, listened.stderr)
        self.assertNotIn("Traceback", listened.stderr)
        self.assertEqual(listened.stderr.count("dropping malformed"), 2, listened.stderr)
        self.assertIn("fix lat=1.50000000 lon=2.50000000", listened.stdout)

    def test_a_client_the_daemon_drops_reports_it_in_one_line(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "run"))
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(os.path.join(root, "run", gxclient.SERVICE))
            listener.listen(1)
            listened = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests", "gxclient.py"), "--root", root],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            with listener:
                connection, _ = listener.accept()
                connection.close()  # unread: the client's writes or reads fail
            _, errors = listened.communicate(timeout=60)
        self.assertEqual(listened.returncode, 1, errors)
        self.assertNotIn("Traceback", errors)
        self.assertEqual(len(errors.splitlines()), 1, errors)

    def test_the_feed_host_answers_a_suffix_range_with_the_last_bytes(self):
        feedhost = os.path.join(SOURCE, "tools", "bw-feedhost", "bw-feedhost")
        with tempfile.TemporaryDirectory() as folder:
            port_file = os.path.join(folder, "port")
            server = subprocess.Popen([sys.executable, feedhost, "--port-file", port_file], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
            try:
                port = int(server.stdout.readline().rsplit(":", 1)[-1])
                url = "http://127.0.0.1:%d/media/episode.mp3" % port
                with urllib.request.urlopen(url, timeout=60) as whole:
                    media = whole.read()
                size = len(media)
                for asked, first in (("bytes=-10", size - 10), ("bytes=-%d" % (size + 5), 0), ("bytes=5-", 5)):
                    with urllib.request.urlopen(urllib.request.Request(url, headers={"Range": asked}),
                                                timeout=60) as part:
                        self.assertEqual(part.status, 206, asked)
                        self.assertEqual(part.headers["Content-Range"], "bytes %d-%d/%d" % (first, size - 1, size))
                        self.assertEqual(part.read(), media[first:], asked)
            finally:
                server.terminate()
                server.communicate(timeout=60)


if __name__ == "__main__":
    unittest.main()
