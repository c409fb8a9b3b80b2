"""gx-consent against a real root folder: every command changes the consent
registry (read back with plistlib) and posts "com.zarvo.kxp.access.changed";
pending requests are answered; a registry others may write is ignored by its
readers and never rewritten.
"""
import os
import plistlib
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from waiting import eventually  # noqa: E402

BINARY = os.environ.get("GX_BINARY_DIR", "build")
CONSENT = os.path.join(BINARY, "tools", "gx-consent", "gx-consent")
NOTIFY = os.path.join(BINARY, "tools", "gx-notify")
CHANGED = "com.zarvo.kxp.access.changed"
WALKER = "com.zarvo.geofixd.executable-/usr/bin/walker"
OTHER = "com.zarvo.geofixd.executable-/usr/bin/other"


class ConsentToolTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx-consent-")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root)
        self.path = os.path.join(self.root, "etc", "consent.plist")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def consent(self, *args, status=0):
        done = subprocess.run([CONSENT, *args], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, status, "gx-consent %s: %s" % (" ".join(args), done.stderr))
        return done

    def registry(self):
        with open(self.path, "rb") as f:
            return plistlib.load(f)

    def listed(self):
        return self.consent("list").stdout.splitlines()

    def test_commands_write_the_registry(self):
        self.assertEqual(self.listed(), ["motion: on"])  # no file yet
        self.consent("grant", WALKER)
        self.consent("deny", OTHER)
        self.assertEqual(self.registry(), {"MotionEnabled": True, "Motion": {WALKER: True, OTHER: False},
                                           "Pending": []})
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o644)
        self.consent("motion", "off")
        self.consent("reset", OTHER)
        self.assertEqual(self.registry(), {"MotionEnabled": False, "Motion": {WALKER: True}, "Pending": []})
        self.assertEqual(self.listed(), ["motion: off", "granted " + WALKER])
        self.consent("deny", WALKER)
        self.consent("motion", "on")
        self.assertEqual(self.listed(), ["motion: on", "denied " + WALKER])

    def test_pending_requests_wait_for_an_answer(self):
        # The daemon records requests; here the test plays it.
        os.makedirs(os.path.dirname(self.path))
        with open(self.path, "wb") as f:
            plistlib.dump({"MotionEnabled": True, "Motion": {}, "Pending": [WALKER, OTHER]}, f)
        os.chmod(self.path, 0o644)
        self.assertEqual(self.listed(), ["motion: on", "pending " + WALKER, "pending " + OTHER])
        self.consent("answer", WALKER, "yes")
        self.consent("answer", OTHER, "no")
        # Answered already: nothing is pending for it any more.
        self.assertIn("no pending request", self.consent("answer", WALKER, "no", status=1).stderr)
        self.assertEqual(self.registry(), {"MotionEnabled": True, "Motion": {WALKER: True, OTHER: False},
                                           "Pending": []})

    def test_every_change_posts_the_notification(self):
        for command in (["grant", WALKER], ["motion", "off"], ["reset", WALKER]):
            waiter = subprocess.Popen([NOTIFY, "wait", CHANGED, "120"], env=self.env, stdout=subprocess.PIPE,
                                      text=True)
            try:
                self.assertEqual(waiter.stdout.readline().strip(), "waiting")
                self.consent(*command)
                self.assertEqual(waiter.wait(timeout=120), 0, command)
            finally:
                if waiter.poll() is None:
                    waiter.kill()
                waiter.wait()
                waiter.stdout.close()

    def test_a_registry_others_may_write_is_ignored(self):
        self.consent("grant", WALKER)
        before = open(self.path, "rb").read()
        os.chmod(self.path, 0o664)
        self.assertEqual(self.listed(), ["motion: on"])  # nothing counts as granted
        refused = self.consent("grant", OTHER, status=1)
        self.assertIn(self.path, refused.stderr)
        self.assertEqual(open(self.path, "rb").read(), before)
        os.chmod(self.path, 0o644)
        self.assertEqual(self.listed(), ["motion: on", "granted " + WALKER])

    def test_usage_errors(self):
        for args in ([], ["grant"], ["motion", "maybe"], ["answer", WALKER, "perhaps"], ["grant", ""],
                     ["wave", WALKER], ["list", "extra"]):
            self.consent(*args, status=2)
        self.assertFalse(os.path.exists(self.path))


if __name__ == "__main__":
    unittest.main()
