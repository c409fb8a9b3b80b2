"""Tile files written by an independent `struct` writer, read by both readers
of the container (gx_tile_tool): the stream walk and the mapped walk must see
the same sections, and malformed files must be refused and marked corrupt.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

import tile_container as tc

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_tile_tool")


def parse(line):
    words = line.split()
    return words[0], dict(word.split("=", 1) for word in words[1:])


class TileTraversalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gx_tile_traversal_")
        env = dict(os.environ, PLATFORM_ROOT=os.path.join(self.dir, "root"))
        os.makedirs(env["PLATFORM_ROOT"])
        self.env = env

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def read(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        out = subprocess.run([TOOL, path], env=self.env, capture_output=True, text=True, timeout=60, check=True)
        return dict(parse(line) for line in out.stdout.splitlines())

    def test_edge_cases(self):
        wifi = tc.wifi_tile()
        header = tc.tile_header()
        cases = [
            # name, bytes, stream ok, sections both walks see, mapped corrupt
            ("boundary", wifi, "1", "1,2,3", "0"),
            ("fragment_1", header + b"\xab", "1", "1", "1"),
            ("fragment_11", header + bytes(11), "1", "1", "1"),
            ("swapped", tc.section(1, 192, 0, signature=0xBAAB) + bytes(192), "0", "", "1"),
            ("refused_size", tc.section(9, 0, 104857600), "0", "", "1"),
            ("short_header", tc.section(1, 8, 0) + bytes(8), "0", "", "1"),
            ("lying_body", header + tc.section(3, 8, 1000) + bytes(8), "0", "1", "1"),
        ]
        for name, data, ok, sections, mapped_corrupt in cases:
            with self.subTest(name):
                seen = self.read(name, data)
                self.assertEqual(seen["stream"]["ok"], ok)
                self.assertEqual(seen["stream"]["corrupt"], "0" if ok == "1" else "1")
                self.assertEqual(seen["stream"]["sections"], sections)
                self.assertEqual(seen["mapped"]["sections"], sections)
                self.assertEqual(seen["mapped"]["corrupt"], mapped_corrupt)

    def test_header_fields_and_default_age(self):
        seen = self.read("fields", tc.wifi_tile(version=377, y=1000000, x=2000000, expiration_age=0))["stream"]
        self.assertEqual((seen["version"], seen["y"], seen["x"]), ("377", "1000000", "2000000"))
        self.assertEqual(seen["expirationAge"], "1209600")


if __name__ == "__main__":
    unittest.main()
