"""Motion activity in the built geofixd, end to end: with "QuilletEmulation" on,
a device with an accelerometer and a barometer and a generated recording of
20 s at rest, 40 s walking and 60 s in a car (gx-sensorgen, whose matching
scenario is played with `gxports.py simulate scenario`), a client granted
motion with gx-consent and subscribed to motion activity receives
"MVMotionActivityData" objects, each with its start date, saying stationary,
then walking, then automotive, while another client follows
locations; a third, subscribed to the motion state, receives
"MVActivityData". The consent is decided once per session; without the
emulation motion activity is not available outside hardware group C. In
group C without the emulation, the accelerometer motion state classifies the
same road with the tier files scripts/geofixd-support installs, and the
consented client hears the same three activities.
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
from waiting import eventually  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.environ.get("GX_BINARY_DIR", "build")
SENSORGEN = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")
GXPORTS = os.path.join(SOURCE, "tests", "gxports.py")
CONSENT = os.path.join(BINARY, "tools", "gx-consent", "gx-consent")
RECORDING = "/var/mobile/Library/geofixd/road"
# A box in hardware group C, whose provider mask has the accelerometer (the
# recording's registry entry adds the barometer), and one outside group C.
DEVICE = {"IsSimulator": False, "DeviceTypes": ["TV13,1"]}
OUTSIDE_GROUP_C = {"IsSimulator": False, "DeviceTypes": ["TV6,2"]}
SELF = os.path.realpath("/proc/self/exe")
KEY = "com.zarvo.geofixd.executable-" + SELF
TYPE = "kMVMotionActivityCodingKeyType"
START = "kMVMotionActivityCodingKeyStartTime"


def kind(activity_type):
    # A car standing still (in both sets) is still the car.
    for name, types in (("automotive", gxclient.AUTOMOTIVE_TYPES), ("stationary", gxclient.STATIONARY_TYPES),
                        ("walking", gxclient.WALKING_TYPES)):
        if activity_type in types:
            return name
    return None


class MotionDaemon(unittest.TestCase):
    EMULATION = True
    # Without the emulation: a device in hardware group C with the recording
    # and the installed tier files.
    ACCELEROMETER = False

    def setUp(self):
        prefs = {"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True}
        if self.EMULATION:
            prefs.update({"QuilletEmulation": True, "SensorRecording": RECORDING + "/profile.plist"})
        elif self.ACCELEROMETER:
            prefs.update({"QuilletEmulation": False, "SensorRecording": RECORDING + "/profile.plist"})
        self.daemon = Daemon(prefs)
        self.process = None
        self.clients = []
        root = self.daemon.root
        self.scenario = os.path.join(root, "var", "road-scenario.plist")
        subprocess.run([sys.executable, SENSORGEN, "--sequence", "rest:20,walking:40,driving:60", "--seed", "5",
                        "--sensors", "accelerometer,pressure", "--pressure-rate", "25", "--scenario", self.scenario,
                        "--out", os.path.join(root, RECORDING.lstrip("/"))], check=True, stdout=subprocess.DEVNULL)
        device = os.path.join(root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump(DEVICE if self.EMULATION or self.ACCELEROMETER else OUTSIDE_GROUP_C, f)
        if self.ACCELEROMETER:
            subprocess.run([os.path.join(SOURCE, "scripts", "geofixd-support"), root], check=True, timeout=600)

    def tearDown(self):
        for client in self.clients:
            client.close()
        reap(self.process)
        self.daemon.remove()

    def start(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)

    def connect(self):
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        return client

    def consent(self, *args):
        subprocess.run([CONSENT, *args], env=self.daemon.env, check=True, capture_output=True, timeout=60)

    def count(self, text):
        return sum(1 for t in self.daemon.texts() if text in t)

    def refusal(self, client, name):
        """The one-off error a subscription of `name` got, or None: the answer to a later request is the
        barrier, as the session answers in order."""
        client.subscribe_motion(name)
        client.motion_activity_available()
        for frame in list(client._kept):
            if frame[0] == name and frame[1] and gxclient.MOTION_ERROR_KEY in frame[1]:
                return frame[1][gxclient.MOTION_ERROR_KEY]
        return None


    def follow_the_road(self):
        # The location client is preauthorized; the scenario goes through the simulation port.
        grant(self.daemon.root, "com.zarvo.geofixd.preauthorized", "com.zarvo.geofixd.simulation")
        self.start()
        self.consent("grant", KEY)
        activity, state, locations = self.connect(), self.connect(), self.connect()
        self.assertTrue(activity.motion_activity_available())
        activity.subscribe_motion(gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE)
        state.subscribe_motion(gxclient.MOTION_STATE_MESSAGE)
        locations.register()
        locations.wait_for(gxclient.STATUS_MESSAGE)
        locations.subscribe_location(desired_accuracy=10)
        subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "scenario", self.scenario],
                       check=True, capture_output=True, timeout=60)

        # The rest reads as stationary, the walk as walking and the car, with its fixes at 15 m/s, as
        # automotive, in that order (the classifier may read a pause between the walk and the drive).
        def followed(seen):
            return "walking" in seen and "automotive" in seen[seen.index("walking"):]
        seen, starts = [], []
        deadline = time.monotonic() + 300
        while not followed(seen) and time.monotonic() < deadline:
            # Live clients: the daemon drops one that sends no watchdog message.
            for client in (activity, state, locations):
                client.send_watchdog()
            try:
                payload, _ = activity.wait_for(gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE,
                                               timeout=max(0.1, min(30.0, deadline - time.monotonic())))
            except socket.timeout:
                continue
            self.assertNotIn(gxclient.MOTION_ERROR_KEY, payload)
            value = payload[gxclient.MOTION_ACTIVITY_KEY]
            self.assertEqual(value["$class"], "MVMotionActivity")
            self.assertIn(START, value)
            name = kind(value[TYPE])
            if name and (not seen or seen[-1] != name):
                seen.append(name)
                starts.append(value[START])
        self.assertEqual(seen[0], "stationary", seen)
        self.assertTrue(followed(seen), seen)
        # Each new activity starts no earlier than the one before it.
        self.assertEqual(starts, sorted(starts))
        # The motion state reached its client as the whole activity.
        payload, _ = state.wait_for(gxclient.MOTION_STATE_MESSAGE, timeout=60)
        self.assertEqual(payload[gxclient.MOTION_STATE_KEY]["$class"], "MVActivity")
        # The other client followed locations all along.
        payload, _ = locations.wait_for(gxclient.LOCATION_MESSAGE, timeout=60)
        self.assertGreaterEqual(payload["LocationCount"], 1)


class MotionActivityTest(MotionDaemon):
    def test_a_granted_client_follows_the_road_from_rest_to_walking_to_the_car(self):
        self.follow_the_road()

    def test_consent_is_decided_once_per_session(self):
        self.start()
        first = self.connect()
        self.assertEqual(self.refusal(first, gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE), 105)
        self.assertEqual(self.refusal(first, gxclient.MOTION_STATE_MESSAGE), 105)
        # Asked once and left pending: only gx-consent answers.
        listed = subprocess.run([CONSENT, "list"], env=self.daemon.env, capture_output=True, text=True,
                                timeout=60).stdout
        self.assertIn(KEY, listed)
        self.consent("answer", KEY, "yes")
        self.assertEqual(self.refusal(first, gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE), 105)
        second = self.connect()
        self.assertIsNone(self.refusal(second, gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE))
        self.assertIsNone(self.refusal(second, gxclient.MOTION_STATE_MESSAGE))
        # A registry others may write is ignored, with an ERROR.
        os.chmod(os.path.join(self.daemon.root, "etc", "consent.plist"), 0o666)
        third = self.connect()
        self.assertEqual(self.refusal(third, gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE), 105)
        self.assertTrue(eventually(lambda: self.count("consent.plist") > 0, 60))
        # The activity entitlement authorizes without asking.
        grant(self.daemon.root, "com.zarvo.geofixd.activity")
        fourth = self.connect()
        self.assertIsNone(self.refusal(fourth, gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE))


class AccelerometerMotionActivityTest(MotionDaemon):
    EMULATION = False
    ACCELEROMETER = True

    def test_the_accelerometer_motion_state_follows_the_road_in_hardware_group_c(self):
        support = os.path.join(self.daemon.root, "System/Library/Frameworks/Kinetra.framework/Support")
        for tier in ("FilterTier1.csv", "FilterTier2.csv"):
            self.assertTrue(os.path.exists(os.path.join(support, tier)), tier)
        self.follow_the_road()


class WithoutEmulationTest(MotionDaemon):
    EMULATION = False

    def test_motion_activity_is_not_available_and_a_subscription_hears_104(self):
        self.start()
        self.consent("grant", KEY)
        client = self.connect()
        self.assertFalse(client.motion_activity_available())
        self.assertEqual(self.refusal(client, gxclient.MOTION_ACTIVITY_UPDATE_MESSAGE), 104)


if __name__ == "__main__":
    unittest.main()
