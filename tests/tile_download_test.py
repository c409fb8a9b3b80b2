"""A tile served over loopback HTTPS reaches its set as gx_tile_tool downloads it:
`.download` -> `.gz` -> gunzip -> version check -> t00000000, with its property
file. The tile bytes come from the independent `struct` writer; the server and
its certificates are made here (openssl), on 127.0.0.1 only.
"""
import gzip
import http.server
import os
import plistlib
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest

import tile_container as tc

BINARY = os.environ.get("GX_BINARY_DIR", "build")
TOOL = os.path.join(BINARY, "tests", "tools", "gx_tile_tool")
X, Y = 3456789, 1234567


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, timeout=60)

    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
        "-subj", "/CN=GXTileTestCA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", ca_key, "-out", ca)
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=server",
        "-keyout", key, "-out", csr)
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
        "-extfile", ext, "-out", cert)
    return ca, cert, key


class TileServer:
    """Answers GETs from a table of path -> body; records the paths asked."""

    def __init__(self, cert, key):
        self.bodies = {}
        self.asked = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                owner.asked.append(self.path)
                body = owner.bodies.get(self.path)
                self.send_response(404 if body is None else 200)
                body = body or b""
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "https://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def parse(line):
    words = line.split()
    return words[0], dict(word.split("=", 1) for word in words[1:])


class TileDownloadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="gx_tile_download_")
        cls.root = os.path.join(cls.dir, "root")
        anchors = os.path.join(cls.root, "etc", "ssl", "anchors.pem")
        os.makedirs(os.path.dirname(anchors))
        ca, cert, key = make_certificates(cls.dir)
        shutil.copyfile(ca, anchors)
        os.chmod(anchors, 0o644)
        cls.server = TileServer(cert, key)
        cls.path = "/%d/%d/%07d_%07d.gz" % (Y // 10000, X // 10000, Y, X)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.set_dir = tempfile.mkdtemp(prefix="set_", dir=self.dir)

    def download(self, root=None):
        env = dict(os.environ, PLATFORM_ROOT=root or self.root)
        run = subprocess.run([TOOL, "download", self.server.url, self.set_dir, str(X), str(Y)], env=env,
                             capture_output=True, text=True, timeout=120)
        kind, fields = parse(run.stdout.strip().splitlines()[-1])
        self.assertEqual(kind, "download")
        self.assertEqual(run.returncode, 0 if fields["ok"] == "1" else 1)
        return fields

    def test_a_gzip_tile_becomes_the_first_file_of_its_set(self):
        tile = tc.tile_header(version=381, y=Y, x=X)
        self.server.bodies[self.path] = gzip.compress(tile)
        fields = self.download()
        self.assertEqual(self.server.asked[-1], self.path)
        self.assertEqual(fields, {"ok": "1", "file": "t00000000", "version": "381", "x": str(X), "y": str(Y),
                                  "class": "3"})
        with open(os.path.join(self.set_dir, "t00000000"), "rb") as f:
            self.assertEqual(f.read(), tile)
        with open(os.path.join(self.set_dir, "t00000000.plist"), "rb") as f:
            properties = plistlib.load(f)
        self.assertGreater(properties["atime"], 0)
        self.assertEqual(properties["stime"], 0)
        self.assertEqual(sorted(os.listdir(self.set_dir)), ["t00000000", "t00000000.plist"])

        # The next tile of the set takes the next name.
        self.assertEqual(self.download()["file"], "t00000001")

    def test_refused_downloads_leave_the_set_empty(self):
        cases = {
            "version below the kind's minimum": gzip.compress(tc.tile_header(version=349, y=Y, x=X)),
            "zero bytes": b"",
            "not a tile": gzip.compress(b"<html>no tile here</html>"),
            "absent": None,
        }
        for name, body in cases.items():
            with self.subTest(name):
                self.set_dir = tempfile.mkdtemp(prefix="set_", dir=self.dir)
                self.server.bodies.pop(self.path, None)
                if body is not None:
                    self.server.bodies[self.path] = body
                self.assertEqual(self.download()["ok"], "0")
                self.assertEqual(os.listdir(self.set_dir), [])

    def test_a_server_the_anchors_do_not_vouch_for_gives_no_tile(self):
        # The same server and tile, seen from a root that trusts another authority only.
        other = os.path.join(self.dir, "other")
        anchors = os.path.join(other, "root", "etc", "ssl", "anchors.pem")
        os.makedirs(os.path.dirname(anchors))
        shutil.copyfile(make_certificates(other)[0], anchors)
        self.server.bodies[self.path] = gzip.compress(tc.tile_header(version=381, y=Y, x=X))
        asked = len(self.server.asked)
        self.assertEqual(self.download(os.path.join(other, "root"))["ok"], "0")
        self.assertEqual(os.listdir(self.set_dir), [])
        self.assertEqual(len(self.server.asked), asked, "the request never reached the server")


if __name__ == "__main__":
    unittest.main()
