"""The prompt road: an application asks to use the location, the daemon shows
the user an alert, the person answers with gx-alert, and the answer becomes
the application's authorization, stored and told to the client.

The application is tests/demo_app.py's Demo.app, a copy of this interpreter
running tests/gxclient.py --request-authorization when-in-use; it runs in the
foreground (posted with gx-apps), as a when-in-use authorization needs.
"""
import os
import plistlib
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import Daemon, reap  # noqa: E402
import demo_app  # noqa: E402

LATITUDE, LONGITUDE, ACCURACY = 37.3318, -122.0312, 5.0


class PromptRoadTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                              "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                              "SimulatedLocationAccuracy": ACCURACY})
        self.app = demo_app.DemoApp(self.daemon.root, self.daemon.env)
        self.process = None
        self.app.create_bundle()
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.app.announce(self.daemon)

    def tearDown(self):
        self.app.close()
        reap(self.process)
        self.daemon.remove()

    def prompt(self):
        """Starts the application's request; returns its output and the one alert on screen."""
        client = self.app.launch_client("--request-authorization", "when-in-use", "--count", "2",
                                        "--timeout", "30", daemon=self.daemon)
        self.assertEqual(client.next_line(), "authorization NotDetermined")
        demo_app.wait_for_log(self.daemon, "request type 1 for com.zarvo.demo")
        files = demo_app.wait_for_alerts(self.daemon.root)
        self.assertEqual(len(files), 1, files)
        identifier = files[0][:-len(".plist")]
        with open(os.path.join(self.daemon.root, "run", "alerts", files[0]), "rb") as f:
            pending = plistlib.load(f)
        self.assertEqual(pending["Identifier"], identifier)
        self.assertEqual(pending["Pid"], self.process.pid)
        self.assertIs(pending["NoDefaultButton"], True)
        self.assertIs(pending["PendingDuringSetup"], True)

        listed = demo_app.parse_alert_list(demo_app.run_tool(self.app.env, demo_app.GX_ALERT, "list"))
        self.assertEqual(list(listed), [identifier])
        self.assertEqual(listed[identifier], {
            "header": "Let \u201cDemo\u201d use your location while you use it?",
            "message": demo_app.PURPOSE,
            "alternate": "Don\u2019t Allow",
            "other": "Allow"})
        return client, identifier

    def answer(self, identifier, button):
        demo_app.run_tool(self.app.env, demo_app.GX_ALERT, "answer", identifier, button)

    def test_allowing_while_in_use_authorizes_the_application_and_fixes_follow(self):
        client, identifier = self.prompt()
        # The subscription waits for the person's answer.
        demo_app.wait_for_log(self.daemon, "client 'com.zarvo.demo' not authorized for location; not starting yet")
        self.assertFalse(any("authorized for location; starting now" in t for t in self.daemon.texts()))
        self.answer(identifier, "other")
        self.assertEqual(client.next_line(), "authorization AuthorizedWhenInUse")
        lines, status = client.rest()
        self.assertEqual(status, 0, client.process.stderr.read())
        self.assertEqual(len(lines), 2, lines)
        for line in lines:
            self.assertTrue(line.startswith("fix lat=%.8f lon=%.8f acc=%.2f time=" % (LATITUDE, LONGITUDE, ACCURACY)),
                            line)
        # The answer is stored at once, and the alert is gone.
        entry = demo_app.read_store(self.daemon.root)[demo_app.BUNDLE_ID]
        self.assertEqual(entry["Authorization"], demo_app.STORED_WHEN_IN_USE)
        self.assertEqual(demo_app.pending_alert_files(self.daemon.root), [])
        self.assertEqual(demo_app.run_tool(self.app.env, demo_app.GX_ALERT, "list"), "")
        # A later connection of the application is authorized at registration.
        self.assertEqual(self.app.register_once(), 4)

    def test_dont_allow_is_stored_as_denied(self):
        client, identifier = self.prompt()
        self.answer(identifier, "alternate")
        self.assertEqual(client.next_line(), "authorization Denied")
        # It holds a location subscription: the refusal is an error, not a fix.
        self.assertEqual(client.next_line(), "error 1")
        self.assertEqual(demo_app.read_store(self.daemon.root)[demo_app.BUNDLE_ID]["Authorization"],
                         demo_app.STORED_DENIED)
        self.assertEqual(demo_app.pending_alert_files(self.daemon.root), [])
        # A new connection is denied at registration.
        self.assertEqual(self.app.register_once(), 2)
        client.process.kill()
        lines, _ = client.rest()
        self.assertFalse(any(line.startswith("fix ") for line in lines), lines)

    def test_a_prompt_ends_with_the_daemon_and_the_restarted_daemon_asks_anew(self):
        client, stale = self.prompt()
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=60), 1)  # ended by a signal
        self.process.stderr.close()
        self.process = None
        lines, _ = client.rest()
        self.assertEqual(lines, [])  # the connection ended without an answer
        # Nobody waits for the old alert any more: it is not shown, and pressing a button of it is no answer.
        self.assertEqual(demo_app.run_tool(self.app.env, demo_app.GX_ALERT, "list"), "")
        answered = subprocess.run([demo_app.GX_ALERT, "answer", stale, "other"], env=self.app.env,
                                  capture_output=True, text=True, timeout=30)
        self.assertEqual(answered.returncode, 1, answered.stdout)
        self.assertEqual(demo_app.pending_alert_files(self.daemon.root), [])

        # The application asks the restarted daemon: one alert, whose answer authorizes it.
        os.remove(os.path.join(self.daemon.run_dir, "notify", "com.zarvo.geofixd.started"))  # the first run's
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        client, identifier = self.prompt()
        self.assertNotEqual(identifier, stale)
        self.answer(identifier, "other")
        self.assertEqual(client.next_line(), "authorization AuthorizedWhenInUse")
        self.assertTrue(client.next_line().startswith("fix lat=%.8f lon=%.8f" % (LATITUDE, LONGITUDE)))


if __name__ == "__main__":
    unittest.main()
