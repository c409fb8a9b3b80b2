"""Tile protection classes across processes: gx-lock drives the simulated
device lock, gx_tile_tool loads tiles found on disk (each run a new process),
and the class recorded on a file outlives the process that set it.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

import tile_container as tc

BINARY = os.environ.get("GX_BINARY_DIR", "build")
TOOL = os.path.join(BINARY, "tests", "tools", "gx_tile_tool")
LOCK = os.path.join(BINARY, "tools", "gx-lock", "gx-lock")


class TileProtectionTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="gx_tile_protection_")
        self.env = dict(os.environ, PLATFORM_ROOT=os.path.join(self.dir, "root"))
        os.makedirs(self.env["PLATFORM_ROOT"])
        self.set_dir = os.path.join(self.dir, "tiles_cell")
        os.makedirs(self.set_dir)
        for name, protection in (("t00000001", 1), ("t00000003", 3)):
            with open(os.path.join(self.set_dir, name), "wb") as f:
                f.write(tc.tile_header(version=381, y=1234567, x=3456789))
            self.assertEqual(self.tool("protect", self.set_dir, name, str(protection)), "protect ok=1")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def tool(self, *args):
        run = subprocess.run([TOOL, *args], env=self.env, capture_output=True, text=True, timeout=60)
        return run.stdout.strip()

    def lock(self, *args):
        subprocess.run([LOCK, *args], env=self.env, check=True, capture_output=True, timeout=60)

    def load(self, name):
        fields = dict(word.split("=", 1) for word in self.tool("load", self.set_dir, name).split()[1:])
        return fields["ok"] == "1", fields["class"]

    def test_classes_follow_the_lock_in_every_process(self):
        # Unlocked: both open, and a new process reads the class each file keeps.
        self.assertEqual(self.load("t00000001"), (True, "1"))
        self.assertEqual(self.load("t00000003"), (True, "3"))

        self.lock("lock", "--grace", "0")
        self.assertFalse(self.load("t00000001")[0])
        self.assertEqual(self.load("t00000003"), (True, "3"))

        # A boot: class 3 waits for the first unlock, which a later lock keeps.
        self.lock("reboot")
        self.assertFalse(self.load("t00000001")[0])
        self.assertFalse(self.load("t00000003")[0])
        self.lock("unlock")
        self.lock("lock", "--grace", "0")
        self.assertFalse(self.load("t00000001")[0])
        self.assertEqual(self.load("t00000003"), (True, "3"))

        self.lock("unlock")
        self.assertEqual(self.load("t00000001"), (True, "1"))


if __name__ == "__main__":
    unittest.main()
