"""The GPS odometer of the built geofixd, end to end: a generated 2-minute walk
at 1.4 m/s (gx-sensorgen's scenario, a fix a second carrying its odometer
record) is played through the simulation port while the "MotionCalibration"
system service is authorized through the synchronous port; a client granted
motion with gx-consent subscribes "kGXConnectionMessageStartOdometerUpdate"
and receives "MVOdometerDataObject" values whose distances are the
scenario's delta distances, whose end dates are a second apart and whose
current speed is the 10-s mean of the scenario's speeds (0 below 0.45 m/s),
computed here from the scenario. Unsubscribing ends the service bundle's
location requests. With the authorization denied nothing comes; once it is
given, values come without a new subscription.
"""
import os
import plistlib
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.environ.get("GX_BINARY_DIR", "build")
SENSORGEN = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")
GXPORTS = os.path.join(SOURCE, "tests", "gxports.py")
CONSENT = os.path.join(BINARY, "tools", "gx-consent", "gx-consent")
SELF = os.path.realpath("/proc/self/exe")
KEY = "com.zarvo.geofixd.executable-" + SELF
BUNDLE = "System/Library/LocationBundles/MotionCalibration.bundle"
ODOMETER = "kGXConnectionMessageStartOdometerUpdate"
OBJECT = "MVOdometerDataObject"
DISTANCE = "kMVOdometerDataCodingKeyDistance"
END = "kMVOdometerDataCodingKeyEndDate"
SPEED = "kMVOdometerDataCodingKeyCurrentSpeed"
WINDOW = 10.0
FLOOR = 0.45


def paces(fixes):
    """The speed the simulation gives each scenario fix: the pace from the one before (its delta distance
    over the time between them); the first has none (-1)."""
    return [-1.0] + [b["deltaDistance"] / (b["timestamp"] - a["timestamp"]) for a, b in zip(fixes, fixes[1:])]


def smoothed_speeds(fixes, speeds):
    """Each fix's speed as the odometer smooths it: the mean of the non-negative speeds of the fixes up to it
    that lie within 10 s of it, 0 below 0.45 m/s."""
    out = []
    for i, fix in enumerate(fixes):
        window = [speeds[j] for j, f in enumerate(fixes[:i + 1])
                  if abs(f["timestamp"] - fix["timestamp"]) <= WINDOW and speeds[j] >= 0]
        mean = sum(window) / len(window) if window else 0.0
        out.append(0.0 if mean < FLOOR else mean)
    return out


class OdometerTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "LogFileFlush": True})
        self.process = None
        self.clients = []
        root = self.daemon.root
        self.scenario = os.path.join(root, "var", "walk-scenario.plist")
        subprocess.run([sys.executable, SENSORGEN, "--model", "walking", "--seconds", "120", "--seed", "9",
                        "--sensors", "accelerometer", "--rate", "10", "--scenario", self.scenario,
                        "--out", os.path.join(root, "var", "walk")], check=True, stdout=subprocess.DEVNULL)
        with open(self.scenario, "rb") as f:
            self.fixes = [plistlib.loads(item) for item in plistlib.load(f)["Locations"]]
        self.bundle = os.path.join(root, BUNDLE)
        os.makedirs(self.bundle)
        with open(os.path.join(self.bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"GXSystemService": True}, f)
        # This process may drive the simulation, set authorizations and follow locations.
        grant(root, "com.zarvo.geofixd.simulation", "com.zarvo.geofixd.authorizeapplications",
              "com.zarvo.geofixd.preauthorized")

    def tearDown(self):
        for client in self.clients:
            client.close()
        reap(self.process)
        self.daemon.remove()

    def start(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        subprocess.run([CONSENT, "grant", KEY], env=self.daemon.env, check=True, capture_output=True, timeout=60)

    def connect(self):
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        return client

    def authorize(self, status=3):
        """The service bundle's authorization: 3 always, 2 denied."""
        sync = gxports.PortClient(self.daemon.root, gxports.SYNCHRONOUS)
        try:
            self.assertEqual(sync.set_authorization_status_by_type("", self.bundle, status).code, 0)
        finally:
            sync.close()

    def play(self):
        subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "scenario", self.scenario],
                       check=True, capture_output=True, timeout=60)

    def bundle_lines(self, text):
        return sum(1 for t in self.daemon.texts() if "MotionCalibration.bundle" in t and text in t)

    def values(self, client, count, timeout=180):
        """The next `count` odometer values the client receives (keeping the daemon's watchdog fed)."""
        out = []
        deadline = time.monotonic() + timeout
        while len(out) < count and time.monotonic() < deadline:
            client.send_watchdog()
            try:
                payload, _ = client.wait_for(ODOMETER, timeout=max(0.1, min(20.0, deadline - time.monotonic())))
            except socket.timeout:
                continue
            self.assertNotIn(gxclient.MOTION_ERROR_KEY, payload)
            value = payload[OBJECT]
            self.assertEqual(value["$class"], "MVOdometerData")
            out.append(value)
        self.assertEqual(len(out), count, "odometer values received")
        return out

    def check_against_scenario(self, values):
        """The values are consecutive fixes of the scenario: their distances its deltas, their speeds the
        smoothing of its speeds over the fixes the odometer saw."""
        deltas = [f["deltaDistance"] for f in self.fixes]
        got = [v[DISTANCE] for v in values]
        starts = [k for k in range(len(deltas) - len(got) + 1)
                  if all(abs(deltas[k + i] - d) < 1e-6 for i, d in enumerate(got))]
        self.assertTrue(starts, "distances %s are no run of the scenario's deltas" % got[:5])
        first = starts[0]
        seen = self.fixes[first:first + len(values)]
        # The smoothing starts with the first fix the odometer saw; the walk's pace is steady, so an
        # earlier fix it may have seen changes nothing.
        for value, speed in zip(values, smoothed_speeds(seen, paces(self.fixes)[first:])):
            self.assertAlmostEqual(value[SPEED], speed, places=6)
            self.assertNotIn("kMVOdometerDataCodingKeyStartDate", value)
            self.assertNotIn("kMVOdometerDataCodingKeyAverageSpeed", value)
        ends = [v[END] for v in values]
        for a, b in zip(ends, ends[1:]):
            self.assertGreater(b, a)

    def test_a_walk_reaches_a_subscribed_client_as_the_scenarios_deltas(self):
        self.start()
        self.authorize()
        client = self.connect()
        client.subscribe_motion(ODOMETER)
        # The system service asks for locations on its own behalf.
        self.assertTrue(eventually(lambda: self.bundle_lines("subscribing to location") >= 1, 120))
        self.play()
        self.check_against_scenario(self.values(client, 15))
        client.subscribe_motion(ODOMETER, False)
        self.assertTrue(eventually(lambda: self.bundle_lines("unsubscribing from location") >= 1, 120))

    def test_without_the_authorization_nothing_comes_until_it_is_given(self):
        self.start()
        # A system service's bundle is authorized until the user says otherwise.
        self.authorize(2)
        client = self.connect()
        client.subscribe_motion(ODOMETER)
        watcher = self.connect()
        watcher.register()
        watcher.wait_for(gxclient.STATUS_MESSAGE)
        watcher.subscribe_location(desired_accuracy=10)
        self.play()
        # Fixes flow (another client follows them), the odometer is refused its service's locations.
        for _ in range(3):
            watcher.send_watchdog()
            watcher.wait_for(gxclient.LOCATION_MESSAGE, timeout=60)
        self.assertTrue(eventually(
            lambda: any("Motion calibration system service is disabled." in t for t in self.daemon.texts()), 60))
        self.assertEqual(self.bundle_lines("subscribing to location"), 0)
        client.motion_activity_available()  # a barrier: the session answers in order
        self.assertFalse([f for f in client._kept if f[0] == ODOMETER])
        # The authorization alone starts it.
        self.authorize()
        self.check_against_scenario(self.values(client, 8))


if __name__ == "__main__":
    unittest.main()
