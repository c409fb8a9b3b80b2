"""The location status indicator of the built geofixd, watched with gx-notify.

geofixd posts "com.zarvo.geofixd.statusbar" once when it starts (the initial
state) and again when an authorized application starts using location.
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import NOTIFY_TOOL, Daemon, reap  # noqa: E402
import demo_app  # noqa: E402

STATUSBAR = "com.zarvo.geofixd.statusbar"
POSTING = "Posting status bar icon visibility change notification"


class StatusIndicatorTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                              "SimulatedLocationLatitude": 37.3318, "SimulatedLocationLongitude": -122.0312,
                              "SimulatedLocationAccuracy": 5.0})
        self.process = None
        self.waiters = []
        self.app = demo_app.DemoApp(self.daemon.root, self.daemon.env)

    def tearDown(self):
        self.app.close()
        for w in self.waiters:
            if w.poll() is None:
                w.kill()
            w.wait()
            w.stdout.close()
        reap(self.process)
        self.daemon.remove()

    def waiter(self):
        w = subprocess.Popen([NOTIFY_TOOL, "wait", STATUSBAR, "60"], env=self.daemon.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        self.waiters.append(w)
        self.assertEqual(w.stdout.readline().strip(), "waiting")
        return w

    def wait_log(self, text):
        demo_app.wait_for_log(self.daemon, text, timeout=30)

    def posts(self):
        return sum(1 for t in self.daemon.texts() if t.startswith(POSTING))

    def test_start_posts_once_and_a_location_client_makes_it_active(self):
        self.app.create_bundle()
        demo_app.seed_authorization(self.daemon.env, demo_app.BUNDLE_ID, 4)  # when in use
        first = self.waiter()
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.assertEqual(first.wait(timeout=60), 0)
        self.wait_log("Location icon should now be in state 'Inactive'")
        self.app.announce(self.daemon)
        self.assertEqual(self.posts(), 1)

        second = self.waiter()
        client = self.app.launch_client("--count", "1", "--timeout", "60", daemon=self.daemon)
        self.assertEqual(client.next_line(), "authorization AuthorizedWhenInUse")
        self.assertTrue(client.next_line().startswith("fix "))
        self.assertEqual(second.wait(timeout=60), 0)
        self.wait_log("Location icon should now be in state 'Active'")
        self.wait_log("com.zarvo.demo is in state 'Active'.")


if __name__ == "__main__":
    unittest.main()
