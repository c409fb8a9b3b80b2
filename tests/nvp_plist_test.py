#!/usr/bin/env python3
"""Name/value store files against an independent property-list codec.

gx_nvp_tool writes a store holding every kind as an XML and a binary file;
plistlib must read the same values with the same types. plistlib writes files
in both formats; the tool must load them and dump the same typed values.
"""
import datetime
import json
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

BINARY_DIR = os.environ.get("GX_BINARY_DIR", "build")
TOOL = os.path.join(BINARY_DIR, "tests", "tools", "gx_nvp_tool")
EPOCH_2001 = datetime.datetime(2001, 1, 1)


def run_tool(*args):
    return subprocess.run([TOOL, *args], capture_output=True, env=dict(os.environ), timeout=60)


class NameValuePlistTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="gx_nvp_plist.")
        self.dir = self._tmp.name
        os.environ["PLATFORM_ROOT"] = self.dir

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def dump(self, path):
        r = run_tool("dump", path)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return json.loads(r.stdout.decode("utf-8"))

    def test_plistlib_reads_what_we_write(self):
        xml, binary = self.path("w.xml.plist"), self.path("w.bin.plist")
        r = run_tool("write", xml, binary)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        expected = {
            "bool": True,
            "false": False,
            "int16": -12345,
            "int32": 2000000000,
            "int64": -(1 << 40),
            "uint32": 4000000000,
            "double": 3.25,
            "string": "Grüße ✓ café",
            "data": b"\x00\x01\xfe\xff",
            "date": EPOCH_2001 + datetime.timedelta(seconds=700000000),
            "nested": {"name": "inner", "count": 3},
            "array": [1, "two", 3.5],
        }
        for path, fmt, magic in ((xml, plistlib.FMT_XML, b"<?xml"), (binary, plistlib.FMT_BINARY, b"bplist00")):
            with self.subTest(path=path):
                with open(path, "rb") as f:
                    raw = f.read()
                self.assertTrue(raw.startswith(magic))
                value = plistlib.loads(raw, fmt=fmt)
                self.assertEqual(value, expected)
                # Types as well as values: True is not 1, 3.25 is a real.
                for key, want in expected.items():
                    self.assertIs(type(value[key]), type(want), key)
                self.assertEqual([type(x) for x in value["array"]], [int, str, float])
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)

    def test_we_read_what_plistlib_writes(self):
        source = {
            "yes": True,
            "no": False,
            "small": 7,
            "negative": -(1 << 40),
            "big": (1 << 62) + 1,
            "real": -0.125,
            "text": "日本語 naïve",
            "empty": "",
            "bytes": bytes(range(0, 256, 51)),
            "when": EPOCH_2001 + datetime.timedelta(seconds=123456789),
            "before2001": datetime.datetime(1999, 12, 31, 0, 0, 0),
            "dict": {"inner": {"deep": 1}, "list": []},
            "list": [1, "a", 2.5, False, {"k": "v"}, [3]],
        }
        want = {
            "yes": {"type": "bool", "value": True},
            "no": {"type": "bool", "value": False},
            "small": {"type": "int64", "value": 7},
            "negative": {"type": "int64", "value": -(1 << 40)},
            "big": {"type": "int64", "value": (1 << 62) + 1},
            "real": {"type": "real", "value": -0.125},
            "text": {"type": "string", "value": "日本語 naïve"},
            "empty": {"type": "string", "value": ""},
            "bytes": {"type": "data", "value": bytes(range(0, 256, 51)).hex()},
            "when": {"type": "date", "value": 123456789},
            "before2001": {"type": "date", "value": (source["before2001"] - EPOCH_2001).total_seconds()},
            "dict": {"type": "dict", "value": {
                "inner": {"type": "dict", "value": {"deep": {"type": "int64", "value": 1}}},
                "list": {"type": "array", "value": []},
            }},
            "list": {"type": "array", "value": [
                {"type": "int64", "value": 1},
                {"type": "string", "value": "a"},
                {"type": "real", "value": 2.5},
                {"type": "bool", "value": False},
                {"type": "dict", "value": {"k": {"type": "string", "value": "v"}}},
                {"type": "array", "value": [{"type": "int64", "value": 3}]},
            ]},
        }
        for fmt in (plistlib.FMT_XML, plistlib.FMT_BINARY):
            with self.subTest(fmt=fmt):
                path = self.path("in.plist")
                with open(path, "wb") as f:
                    plistlib.dump(source, f, fmt=fmt)
                self.maxDiff = None
                self.assertEqual(self.dump(path), want)

    def test_round_trip_through_both(self):
        # Our binary file, rewritten by plistlib as XML, loads back the same.
        xml, binary = self.path("w.xml.plist"), self.path("w.bin.plist")
        self.assertEqual(run_tool("write", xml, binary).returncode, 0)
        with open(binary, "rb") as f:
            value = plistlib.load(f)
        again = self.path("again.plist")
        with open(again, "wb") as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_XML)
        ours, theirs = self.dump(binary), self.dump(again)
        # Files keep one integer kind: widths come back as int64 either way.
        self.assertEqual(ours, theirs)
        self.assertEqual(ours["int16"], {"type": "int64", "value": -12345})

    def test_print_of_a_plistlib_file(self):
        path = self.path("p.plist")
        with open(path, "wb") as f:
            plistlib.dump({"a": [1, 2], "b": True, "c": "x", "d": {"e": 0.5}}, f, fmt=plistlib.FMT_BINARY)
        r = run_tool("print", path)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode(),
                         "a[0] = 1.000000\na[1] = 2.000000\nb = 1\nc = x\n"
                         "d = <dictionary (1 entries)>:\ne = 0.500000\n")

    def test_files_we_refuse(self):
        array_root = self.path("array.plist")
        with open(array_root, "wb") as f:
            plistlib.dump([1, 2], f, fmt=plistlib.FMT_BINARY)
        garbage = self.path("garbage.plist")
        with open(garbage, "wb") as f:
            f.write(b"bplist00" + b"\xff" * 40)
        for path in (array_root, garbage, self.path("missing.plist")):
            with self.subTest(path=path):
                r = run_tool("dump", path)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
