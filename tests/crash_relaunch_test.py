"""Relaunch after a crash: geofixd killed while a bundle application used
background location starts that application's program again on its next start.
"""
import os
import plistlib
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import Daemon, reap  # noqa: E402
import demo_app  # noqa: E402
from waiting import eventually  # noqa: E402

BUNDLE_ID = "com.zarvo.resume"


class CrashRelaunchTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True})
        self.process = None
        self.marker = os.path.join(self.daemon.root, "resumed")

    def tearDown(self):
        reap(self.process)
        if os.path.exists(self.marker):
            with open(self.marker) as f:
                pid = int(f.read().split()[0])
            try:
                os.kill(pid, signal.SIGKILL)  # the program this test had launched
            except ProcessLookupError:
                pass
        self.daemon.remove()

    def make_bundle(self):
        bundle = os.path.join(self.daemon.root, "Applications", "Resume.app")
        os.makedirs(bundle)
        with open(os.path.join(bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"BundleIdentifier": BUNDLE_ID, "Executable": "Run"}, f)
        program = os.path.join(bundle, "Run")
        with open(program, "w") as f:
            f.write('#!/bin/sh\necho $$ > "$PLATFORM_ROOT/resumed.tmp"\nmv "$PLATFORM_ROOT/resumed.tmp" '
                    '"$PLATFORM_ROOT/resumed"\nexec sleep 60\n')
        os.chmod(bundle, 0o755)
        os.chmod(program, 0o755)

    def test_open_background_location_relaunches_the_program(self):
        self.make_bundle()
        demo_app.seed_authorization(self.daemon.env, BUNDLE_ID, 3)  # always
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.assertFalse(os.path.exists(self.marker))
        self.process.kill()  # no shutdown: what a crash leaves
        self.process.wait()
        self.process.stderr.close()

        # The application was using background location when the daemon died.
        path = os.path.join(self.daemon.cache_dir, "clients.plist")
        with open(path, "rb") as f:
            store = plistlib.load(f)
        store[BUNDLE_ID]["BackgroundLocationTimeStarted"] = time.time() - 978307200.0 - 60
        with open(path, "wb") as f:
            plistlib.dump(store, f, fmt=plistlib.FMT_BINARY)

        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.assertTrue(eventually(lambda: os.path.exists(self.marker)), "the program was not launched again")
        # The program may start before the daemon's record of it reaches the log file.
        resuming = "Resuming client '%s'" % BUNDLE_ID
        eventually(lambda: resuming in [t.rstrip() for t in self.daemon.texts()])
        texts = self.daemon.texts()
        self.assertIn(resuming, [t.rstrip() for t in texts])
        self.assertFalse(any("Failed to resume" in t for t in texts))


if __name__ == "__main__":
    unittest.main()
