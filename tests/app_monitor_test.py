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
        expected = ("4 41 com.example.maps", "3 41 com.example.maps", "7 -1 com.example.a", "7 -1 com.example.b",
                    "9 -1 com.example.maps", "8 -1 com.example.x", "8 -1 com.example.z")
        # Records go to a file: a pipe nobody reads while the test waits for
        # the notifications could fill up and stall the monitor.
        err_path = os.path.join(self.root, "monitor.err")
        err_file = open(err_path, "w")
        monitor = subprocess.Popen([MONITOR, "60"], env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=err_file, text=True)
        err_file.close()
        lines = []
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
            # Until every notification came (the monitor's own limit ends a
            # wait for one that never comes), then the monitor is let go.
            while not set(expected) <= set(lines):
                line = monitor.stdout.readline()
                if not line:
                    break
                lines.append(line.strip())
            monitor.stdin.close()
            lines += monitor.stdout.read().splitlines()
            monitor.wait(timeout=30)
        finally:
            if monitor.poll() is None:
                monitor.kill()
                monitor.wait()
            monitor.stdout.close()
        with open(err_path) as f:
            err = f.read()
        for line in expected:
            self.assertIn(line, lines)
        self.assertLess(lines.index("7 -1 com.example.a"), lines.index("7 -1 com.example.b"))
        self.assertLess(lines.index("4 41 com.example.maps"), lines.index("3 41 com.example.maps"))
        self.assertIn("cannot find bundle ID for 1", err)


    def test_a_raw_event_that_cannot_be_spooled_is_an_error(self):
        os.makedirs(os.path.join(self.root, "run", "apps"))
        with open(os.path.join(self.root, "run", "apps", "spool"), "w") as f:
            f.write("not a folder")
        payload = os.path.join(self.root, "payload.plist")
        with open(payload, "wb") as f:
            f.write(b"x")
        done = subprocess.run([APPS, "raw", "com.zarvo.Wharfline.applicationUnregistered", payload], env=self.env,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("cannot write into", done.stderr)

    def test_a_raw_event_from_a_file_that_cannot_be_read_is_refused(self):
        done = subprocess.run([APPS, "raw", "com.zarvo.Wharfline.applicationUnregistered", self.root], env=self.env,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 2, done.stderr)

    def test_a_name_that_is_not_utf8_is_refused_and_nothing_is_posted(self):
        for args in ([b"launch", b"com.example.\xff", b"41"], [b"state", b"8", b"\xfe", b"41"],
                     [b"install", b"com.example.a", b"\xff"], [b"quit", b"com.example.\xc3"]):
            done = subprocess.run([os.fsencode(APPS), *args], env=self.env, capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 2, args)
        self.assertFalse(os.path.exists(os.path.join(self.root, "run", "apps")))


if __name__ == "__main__":
    unittest.main()
