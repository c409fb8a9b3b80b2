"""Persistent stores and the daemon cache, read and written by another program.

gx_store_tool makes stores as the daemon does; Python's plistlib reads what
they write and writes what they load.
"""
import getpass
import os
import plistlib
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_store_tool")


class PersistentStoreTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx_store_")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root, PLATFORM_MOBILE_USER=getpass.getuser())
        self.cache_dir = os.path.join(self.root, "var/mobile/Library/Caches/geofixd")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_tool(self, *args, cwd=None, status=0):
        done = subprocess.run([TOOL, *args], env=self.env, capture_output=True, text=True, timeout=60, cwd=cwd)
        self.assertEqual(done.returncode, status, done.stderr)
        return done.stdout.splitlines()

    def read_plist(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"bplist00")
        return plistlib.loads(data)

    def test_stores_of_each_writable_domain_are_binary_property_lists(self):
        for domain, folder in (("1", self.cache_dir), ("2", os.path.join(self.root, "var/mobile/Library/geofixd"))):
            with self.subTest(domain=domain):
                path = self.run_tool("store", "stats", domain, "launches=3", "name=Grüße", "neg=-7")[0]
                self.assertEqual(path, os.path.join(folder, "stats.plist"))
                self.assertEqual(self.read_plist(path), {"launches": 3, "name": "Grüße", "neg": -7})

    def test_a_store_loads_what_python_wrote(self):
        os.makedirs(self.cache_dir)
        with open(os.path.join(self.cache_dir, "clients.plist"), "wb") as f:
            plistlib.dump({"count": 12, "owner": "tester"}, f, fmt=plistlib.FMT_BINARY)
        self.assertEqual(sorted(self.run_tool("dump", "clients", "1")), ["count=12", "owner=tester"])
        with open(os.path.join(self.cache_dir, "xml.plist"), "wb") as f:
            plistlib.dump({"count": 5}, f, fmt=plistlib.FMT_XML)
        self.assertEqual(self.run_tool("dump", "xml", "1"), ["count=5"])

    def test_unwritable_and_unknown_domains_write_nothing(self):
        work = os.path.join(self.root, "work")
        os.makedirs(work)
        self.run_tool("store", "fixed", "0", "a=1", cwd=work, status=1)
        self.run_tool("store", "odd", "9", "a=1", cwd=work, status=1)
        self.assertEqual(os.listdir(work), [])
        support = os.path.join(self.root, "System/Library/Frameworks/Geofixer.framework/Support")
        self.assertFalse(os.path.exists(os.path.join(support, "fixed.plist")))

    def test_the_daemon_cache_is_written_at_shutdown(self):
        self.run_tool("cache", "gpsUtcLeapSeconds=18", "note=kept")
        cache = os.path.join(self.cache_dir, "cache.plist")
        self.assertEqual(self.read_plist(cache), {"gpsUtcLeapSeconds": 18, "note": "kept"})

    def test_clear_location_cache_empties_the_cache_at_start(self):
        self.run_tool("cache", "note=old")
        prefs = os.path.join(self.root, "var/mobile/Library/Preferences")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "com.zarvo.geofixd.plist"), "wb") as f:
            plistlib.dump({"ClearLocationCache": True}, f, fmt=plistlib.FMT_BINARY)
        self.assertEqual(self.run_tool("cache-clear-start"), ["0"])
        self.assertEqual(self.read_plist(os.path.join(self.cache_dir, "cache.plist")), {})

    def test_leap_seconds(self):
        os.makedirs(self.cache_dir)
        cache = os.path.join(self.cache_dir, "cache.plist")
        for stored, expected in ((18, "18"), (37, "17"), (0, "17"), (1, "1"), (36, "36"), ("x", "17")):
            with self.subTest(stored=stored):
                with open(cache, "wb") as f:
                    plistlib.dump({"gpsUtcLeapSeconds": stored}, f, fmt=plistlib.FMT_BINARY)
                self.assertEqual(self.run_tool("leap"), [expected])
        os.remove(cache)
        self.assertEqual(self.run_tool("leap", "set", "0", "set", "40", "set", "19"), ["17", "17", "17", "19"])
        self.assertEqual(self.read_plist(cache)["gpsUtcLeapSeconds"], 19)
        self.assertEqual(self.run_tool("leap"), ["19"])


if __name__ == "__main__":
    unittest.main()
