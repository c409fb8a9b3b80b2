"""On-body status in the built geofixd, end to end: on a box of the on-body
family (TV14,1) with a generated recording at rest, a client holding
"com.zarvo.geofixd.on_body_detection" subscribes to
"kGXConnectionMessageOnBodyDetection" and receives "MVOnBodyStatus" objects
from the accelerometer detector, one per 2.56 s window; with the daemon
setting "OnBodyStatusOverride" every message carries the override with
confidence 1; a client without the entitlement gets no answer and starts no
detection; a parameter dictionary reaches the detector.
"""
import os
import plistlib
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SENSORGEN = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")
RECORDING = "/var/mobile/Library/geofixd/rest"
DEVICE = {"IsSimulator": False, "DeviceTypes": ["TV14,1"]}
ENTITLEMENT = "com.zarvo.geofixd.on_body_detection"
MESSAGE = "kGXConnectionMessageOnBodyDetection"
PARAMS_MESSAGE = "kGXConnectionMessageOnBodyDetectionParams"
OBJECT_KEY = "MVOnBodyStatusData"
RESULT = "kMVOnBodyStatusResult"
CONFIDENCE = "kMVOnBodyStatusConfidence"


class OnBodyDaemon(unittest.TestCase):
    SETTINGS = {}

    def setUp(self):
        prefs = {"AutoShutdownDelay": -1, "SensorRecording": RECORDING + "/profile.plist"}
        prefs.update(self.SETTINGS)
        self.daemon = Daemon(prefs)
        self.process = None
        self.clients = []
        root = self.daemon.root
        subprocess.run([sys.executable, SENSORGEN, "--model", "rest", "--seconds", "900", "--seed", "4",
                        "--sensors", "accelerometer", "--out", os.path.join(root, RECORDING.lstrip("/"))],
                       check=True, stdout=subprocess.DEVNULL)
        device = os.path.join(root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump(DEVICE, f)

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

    def count(self, text):
        return sum(1 for t in self.daemon.texts() if text in t)

    def starts(self, text):
        return sum(1 for t in self.daemon.texts() if t.startswith(text))

    def statuses(self, client, n):
        """The next `n` on-body objects the client receives; the client stays live meanwhile."""
        out = []
        while len(out) < n:
            client.send_watchdog()
            payload, _ = client.wait_for(MESSAGE, timeout=120)
            value = payload[OBJECT_KEY]
            self.assertEqual(value["$class"], "MVOnBodyStatus")
            out.append(value)
        return out


class OnBodyTest(OnBodyDaemon):
    def test_an_entitled_client_receives_the_detectors_statuses_and_its_parameters_reach_it(self):
        grant(self.daemon.root, ENTITLEMENT)
        self.start()
        client = self.connect()
        client.subscribe_motion(MESSAGE)
        for value in self.statuses(client, 3):
            self.assertIn(value[RESULT], (0, 1, 3))
            self.assertIn(value[CONFIDENCE], (0, 1))
        self.assertTrue(eventually(lambda: self.starts("Registering with GXAccelerometer") == 1))
        # A dictionary without the detector's keys: the built-in set is used again.
        before = self.count("configuration: wake threshold = ")
        client.send(PARAMS_MESSAGE, {"MVOnBodyStatusManagerWakeThreshold": 3.0})
        self.assertTrue(eventually(lambda: self.count("configuration: wake threshold = 1.2") > before))
        self.statuses(client, 1)  # detection runs on after the parameters
        # Unsubscribing, the last client leaves and detection stops (the parameters stopped it once already).
        stops = self.starts("Unregistering with GXAccelerometer")
        self.assertGreaterEqual(stops, 1)
        client.subscribe_motion(MESSAGE, subscribe=False)
        self.assertTrue(eventually(lambda: self.starts("Unregistering with GXAccelerometer") == stops + 1))
        self.assertEqual(self.starts("Registering with GXAccelerometer"), stops + 1)  # each start was stopped

    def test_a_client_without_the_entitlement_gets_no_answer(self):
        self.start()
        client = self.connect()
        client.subscribe_motion(MESSAGE)
        client.send(PARAMS_MESSAGE, {"MVOnBodyStatusManagerWakeThreshold": 3.0})
        self.assertTrue(eventually(
            lambda: self.count("does not have appropriate entitlement to access on body detection SPI") >= 2))
        # The session answers in order: nothing came for the subscription before this answer.
        client.motion_activity_available()
        self.assertFalse([f for f in client._kept if f[0] == MESSAGE])
        self.assertEqual(self.starts("Registering with GXAccelerometer"), 0)
        self.assertEqual(self.count("configuration: wake threshold = 3"), 0)


class OverrideTest(OnBodyDaemon):
    SETTINGS = {"OnBodyStatusOverride": 1}

    def test_every_message_carries_the_override_with_confidence_1(self):
        grant(self.daemon.root, ENTITLEMENT)
        self.start()
        client = self.connect()
        client.subscribe_motion(MESSAGE)
        for value in self.statuses(client, 3):
            self.assertEqual((value[RESULT], value[CONFIDENCE]), (1, 1))
        self.assertTrue(eventually(lambda: self.count("Sent overridden onBodyDetection message to") >= 3))


if __name__ == "__main__":
    unittest.main()
