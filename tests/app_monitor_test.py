"""Application events posted by gx-apps reach the daemon's application monitor.

gx_app_monitor_tool runs the monitor with one subscriber and prints what it
receives; gx-apps plays the home screen and the application registry.
"""
import getpass
import os
import shutil
import subprocess
import tempfile
import unittest

BIN = os.environ.get("GX_BINARY_DIR", "build")
MONITOR = os.path.join(BIN, "tests", "tools", "gx_app_monitor_tool")
APPS = os.path.join(BIN, "tools", "gx-apps", "gx-apps")


class AppMonitorTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx_apps_")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root, PLATFORM_MOBILE_USER=getpass.getuser())

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def apps(self, *args):
        done = subprocess.run([APPS, *args], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_events_become_notifications_and_bad_entries_are_reported(self):
        monitor = subprocess.Popen([MONITOR, "2"], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        try:
            self.assertEqual(monitor.stdout.readline().strip(), "ready")
            self.apps("launch", "com.example.maps", "41")
            self.apps("background", "com.example.maps", "41")
            self.apps("install", "com.example.a", "com.example.b")
            self.apps("quit", "com.example.maps")
            # A payload whose second identifier is not a string.
            bad = os.path.join(self.root, "bad.plist")
            with open(bad, "wb") as f:
                import plistlib
                plistlib.dump({"bundleIDs": ["com.example.x", 7, "com.example.z"]}, f)
            self.apps("raw", "com.zarvo.Wharfline.applicationUnregistered", bad)
            out, err = monitor.communicate(timeout=30)
        finally:
            if monitor.poll() is None:
                monitor.kill()
                monitor.communicate()
        lines = out.splitlines()
        for expected in ("4 41 com.example.maps", "3 41 com.example.maps", "7 -1 com.example.a",
                         "7 -1 com.example.b", "9 -1 com.example.maps", "8 -1 com.example.x", "8 -1 com.example.z"):
            self.assertIn(expected, lines)
        self.assertLess(lines.index("7 -1 com.example.a"), lines.index("7 -1 com.example.b"))
        self.assertLess(lines.index("4 41 com.example.maps"), lines.index("3 41 com.example.maps"))
        self.assertIn("cannot find bundle ID for 1", err)


if __name__ == "__main__":
    unittest.main()
