"""The sedentary timer in the built geofixd, end to end: a device of hardware
group B ("TV14,1") with "QuilletEmulation" and a generated recording (gx-sensorgen)
that rests, then walks. A client entitled to the timer and granted motion
with gx-consent arms it (period 20 s, reminder 10 s) and, subscribed to its
alarms, receives MVSedentaryTimerData objects: Reminder, then Final while
the recording rests, and Reset once it walks (the timer rescheduled each
period, with a step threshold a short walk meets). The timer is the system's one:
a second start is refused; its history answers the query; the rule's
diagnostics post their system-wide names; with motion switched off for
everyone a start answers 109.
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
from daemon_start_test import NOTIFY_TOOL, Daemon, reap  # noqa: E402
import gxclient  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.environ.get("GX_BINARY_DIR", "build")
SENSORGEN = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")
CONSENT = os.path.join(BINARY, "tools", "gx-consent", "gx-consent")
RECORDING = "/var/mobile/Library/geofixd/road"
# Hardware group B: the sedentary timer is supported.
DEVICE = {"IsSimulator": False, "DeviceTypes": ["TV14,1"]}
SELF = os.path.realpath("/proc/self/exe")
KEY = "com.zarvo.geofixd.executable-" + SELF
ENTITLEMENT = "com.zarvo.geofixd.sedentary_timer"

AVAILABLE = "kGXConnectionMessageSedentaryTimerIsAvailable"
IS_ARMED = "kGXConnectionMessageSedentaryTimerIsArmed"
START = "kGXConnectionMessageSedentaryTimerStart"
STOP = "kGXConnectionMessageSedentaryTimerStop"
QUERY = "kGXConnectionMessageSedentaryTimerQuery"
ALARM = "kGXConnectionMessageSedentaryTimerAlarm"
ALARM_DATA = "MVSedentaryTimerAlarmData"
TYPE = "kSedentaryTimerDataCodingKeyAlarmType"
STARTED = "kSedentaryTimerDataCodingKeyStartDate"
FIRED = "kSedentaryTimerDataCodingKeyFiredDate"
REMINDER, FINAL, RESET, ACTIVE_REMINDER = 0, 1, 2, 3
TEST_SEDENTARY = "com.zarvo.geofixd.sedentarytimer.testsedentary"
TEST_ACTIVE = "com.zarvo.geofixd.sedentarytimer.testactive"


def reference_now():
    return time.time() - gxclient.REFERENCE_EPOCH


class SedentaryTimerTest(unittest.TestCase):
    def setUp(self):
        # The timer is rescheduled by its period, its window cleared each period:
        # twenty steps inside a 20 s period reset it (at rest the rule's latest
        # stretch, a tenth of its thresholds, reads as sedentary).
        self.daemon = Daemon({"AutoShutdownDelay": -1, "QuilletEmulation": True,
                              "SensorRecording": RECORDING + "/profile.plist",
                              "SedentaryTimerStepCountThreshold": 20})
        self.process = None
        self.clients = []
        self.waiters = []
        root = self.daemon.root
        # Long stretches, so that a loaded machine still arms the timer at rest.
        subprocess.run([sys.executable, SENSORGEN, "--sequence", "rest:90,walking:120", "--seed", "7",
                        "--sensors", "accelerometer,pressure", "--pressure-rate", "25",
                        "--out", os.path.join(root, RECORDING.lstrip("/"))], check=True, stdout=subprocess.DEVNULL)
        device = os.path.join(root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump(DEVICE, f)
        grant(root, ENTITLEMENT)

    def tearDown(self):
        for client in self.clients:
            client.close()
        for w in self.waiters:
            if w.poll() is None:
                w.kill()
            w.wait()
            w.stdout.close()
        reap(self.process)
        self.daemon.remove()

    def consent(self, *args):
        subprocess.run([CONSENT, *args], env=self.daemon.env, check=True, capture_output=True, timeout=60)

    def waiter(self, name):
        """A gx-notify waiting for the next post of `name`, observing once this returns."""
        w = subprocess.Popen([NOTIFY_TOOL, "wait", name, "600"], env=self.daemon.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        self.waiters.append(w)
        self.assertEqual(w.stdout.readline().strip(), "waiting")
        return w

    @staticmethod
    def code(client, name, payload=None):
        _, answer = client.request(name, payload)
        return (answer or {}).get(gxclient.MOTION_ERROR_KEY)

    @staticmethod
    def start_timer(client, start, period=20.0, reminder=10.0):
        return SedentaryTimerTest.code(client, START, {
            "MVSedentaryTimerStartTime": float(start), "MVSedentaryTimerPeriodInterval": float(period),
            "MVSedentaryTimerReminderInterval": float(reminder), "MVSedentaryTimerAutoReschedule": True})

    def test_an_armed_timer_reminds_then_alarms_at_rest_and_resets_once_walking(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.consent("grant", KEY)
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        _, available = client.request(AVAILABLE)
        self.assertEqual(available, {"MVAvailable": True})
        client.subscribe_motion(ALARM)
        sedentary, active = self.waiter(TEST_SEDENTARY), self.waiter(TEST_ACTIVE)

        armed_at = reference_now()
        self.assertEqual(self.start_timer(client, armed_at), 100)
        _, armed = client.request(IS_ARMED)
        self.assertEqual(armed, {"MVSedentaryTimerIsArmed": True})
        # The system's one timer: a second start is refused.
        self.assertEqual(self.start_timer(client, reference_now()), 108)

        types, received = [], []
        deadline = time.monotonic() + 400
        while RESET not in types and time.monotonic() < deadline:
            client.send_watchdog()  # the daemon drops a client that sends none
            try:
                payload, _ = client.wait_for(ALARM, timeout=max(0.1, min(30.0, deadline - time.monotonic())))
            except socket.timeout:
                continue
            self.assertNotIn(gxclient.MOTION_ERROR_KEY, payload)
            for value in payload[ALARM_DATA]:
                self.assertEqual(value["$class"], "MVSedentaryTimerData")
                self.assertGreaterEqual(value[FIRED], armed_at)
                received.append(value)
                types.append(value[TYPE])
        # Reminder, then Final at rest (period after period); once the walk begins an active
        # reminder may come first, then Reset.
        self.assertEqual(types[:2], [REMINDER, FINAL], types)
        self.assertIn(RESET, types)
        self.assertLessEqual(set(types[:types.index(RESET)]), {REMINDER, FINAL, ACTIVE_REMINDER}, types)
        # The rule's diagnostics: sedentary at rest, active on the walk.
        self.assertEqual(sedentary.wait(timeout=600), 0)
        self.assertEqual(active.wait(timeout=600), 0)

        # The history holds what was published.
        _, answer = client.request(QUERY, {"MVSedentaryTimerStartTime": armed_at - 60})
        stored = answer[ALARM_DATA]
        def alarm(v):
            return v[STARTED], v[FIRED], v[TYPE]
        self.assertLessEqual({alarm(v) for v in received}, {alarm(v) for v in stored})
        self.assertEqual([v[STARTED] for v in stored], sorted(v[STARTED] for v in stored))

        # Motion switched off for everyone: the timer is no longer available to start.
        self.assertEqual(self.code(client, STOP), 100)
        self.consent("motion", "off")
        code = None
        deadline = time.monotonic() + 120
        while code != 109 and time.monotonic() < deadline:
            code = self.start_timer(client, reference_now())
            if code == 100:  # the switch has not reached the timer yet
                self.assertEqual(self.code(client, STOP), 100)
        self.assertEqual(code, 109)


if __name__ == "__main__":
    unittest.main()
