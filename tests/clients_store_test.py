"""The "clients" store as another program sees it.

gx_clients_tool runs the process's client manager; Python's plistlib reads the
binary property list it keeps: written at once when an authorization changes,
by the periodic store timer, and at shutdown, and loaded again at start.
"""
import getpass
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from waiting import eventually  # noqa: E402

TOOL = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tests", "tools", "gx_clients_tool")


class Manager:
    def __init__(self, env):
        self.proc = subprocess.Popen([TOOL], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def shutdown(self):
        assert self.ask("shutdown") == "ok"
        self.proc.stdin.close()
        assert self.proc.wait(timeout=30) == 0
        self.proc.stdout.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout):
            if f and not f.closed:
                try:
                    f.close()
                except BrokenPipeError:
                    pass


class ClientsStoreTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx_clients_")
        self.env = dict(os.environ, PLATFORM_ROOT=self.root, PLATFORM_MOBILE_USER=getpass.getuser())
        self.path = os.path.join(self.root, "var/mobile/Library/Caches/geofixd/clients.plist")
        self.managers = []
        # A system-service location bundle gets its entry at start.
        bundle = os.path.join(self.root, "System/Library/LocationBundles/Seek.bundle")
        os.makedirs(bundle)
        with open(os.path.join(bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"GXSystemService": True}, f)
        self.bundle = bundle

    def tearDown(self):
        for m in self.managers:
            m.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self):
        m = Manager(self.env)
        self.managers.append(m)
        return m

    def read(self):
        with open(self.path, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"bplist00")
        return plistlib.loads(data)

    def test_authorization_changes_are_written_at_once(self):
        m = self.start()
        self.assertEqual(m.ask("authorize com.example.maps 2"), "ok")
        entry = self.read()["com.example.maps"]
        self.assertEqual(entry["BundleId"], "com.example.maps")
        self.assertEqual(entry["Authorization"], 1)
        self.assertEqual(entry["SupportedAuthorizationMask"], 7)
        self.assertEqual(entry["Registered"], "")
        self.assertIs(entry["Whitelisted"], False)
        self.assertEqual(self.read()["com.zarvo.geofixd.bundle-" + self.bundle]["BundlePath"], self.bundle)
        self.assertEqual(m.ask("authorize com.example.maps 3"), "ok")
        entry = self.read()["com.example.maps"]
        self.assertEqual(entry["Authorization"], 4)
        self.assertIsInstance(entry["TrialPeriodBegin"], float)
        m.shutdown()

    def test_other_changes_wait_for_the_store_timer_or_shutdown(self):
        m = self.start()
        m.ask("authorize com.example.maps 4")
        m.ask("purpose com.example.maps Finds the way")
        self.assertNotIn("Purpose", self.read()["com.example.maps"])
        m.ask("interval 0.3")

        def stored():
            # The timer fires on the run loop that "wait" runs; the write follows in the manager's silo.
            m.ask("wait 0.1")
            return self.read()["com.example.maps"].get("Purpose") == "Finds the way"
        self.assertTrue(eventually(stored), self.read()["com.example.maps"])
        m.ask("interval 600")
        m.ask("purpose com.example.maps Later")
        self.assertEqual(self.read()["com.example.maps"]["Purpose"], "Finds the way")
        m.shutdown()
        self.assertEqual(self.read()["com.example.maps"]["Purpose"], "Later")

    def test_the_store_is_loaded_at_start(self):
        m = self.start()
        m.ask("authorize com.example.maps 4")
        m.shutdown()
        again = self.start()
        # Location services are off on a fresh device: everyone is denied...
        self.assertEqual(again.ask("result com.example.maps"), "2")
        again.shutdown()
        prefs = os.path.join(self.root, "var/mobile/Library/Preferences")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "com.zarvo.geofixd.plist"), "wb") as f:
            plistlib.dump({"LocationServicesEnabledIn8_0": True}, f, fmt=plistlib.FMT_BINARY)
        third = self.start()
        # ...and with them on, the stored when-in-use authorization holds.
        self.assertEqual(third.ask("result com.example.maps"), "1")
        third.shutdown()
        self.assertEqual(self.read()["com.example.maps"]["Authorization"], 2)


if __name__ == "__main__":
    unittest.main()
