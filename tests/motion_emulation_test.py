"""The motion coprocessor emulation in the built geofixd: with "QuilletEmulation"
on, a device with motion sensors and a generated walk as its sensor recording,
the emulator classifies each 2.56 s window and its conservative state says the
device moves; the time-sync routine has no coprocessor clock to answer with;
the activity alarms run, and the status routine lists them.
"""
import os
import plistlib
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SENSORGEN = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")
RECORDING = "/var/mobile/Library/geofixd/walk"
# A box whose provider mask has the accelerometer; the recording's registry
# entry adds the barometer.
DEVICE = {"IsSimulator": False, "DeviceTypes": ["TV13,1"]}
CLASSIFIED = "Motion classification at 128 samples at 50hz"
GPIO = re.compile(r"Motion State for GPIO: Moving, (\d) Static, (\d), Other\(Type\) (\d+)")
MOVING = 4
STILL_MASK = 0x303  # frozen, static and their in-vehicle forms


class MotionEmulationTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "QuilletEmulation": True,
                              "SensorRecording": RECORDING + "/profile.plist"})
        self.process = None
        root = self.daemon.root
        out = os.path.join(root, RECORDING.lstrip("/"))
        subprocess.run([sys.executable, SENSORGEN, "--model", "walking", "--seconds", "60", "--seed", "11",
                        "--sensors", "accelerometer,pressure", "--pressure-rate", "25", "--out", out],
                       check=True, stdout=subprocess.DEVNULL)
        device = os.path.join(root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump(DEVICE, f)

    def tearDown(self):
        reap(self.process)
        self.daemon.remove()

    def count(self, text):
        return sum(1 for t in self.daemon.texts() if text in t)

    def wait_log(self, text, times=1, timeout=120):
        self.assertTrue(eventually(lambda: self.count(text) >= times, timeout),
                        "fewer than %d log records containing %r" % (times, text))

    def test_a_walk_is_classified_pass_by_pass_and_reads_as_moving(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.wait_log("QuilletEmulation,1")
        # A classification per 2.56 s window of the walk.
        self.wait_log(CLASSIFIED, times=4)
        self.wait_log("Motion State for GPIO: Moving")
        states = [tuple(int(g) for g in m.groups()) for m in map(GPIO.search, self.daemon.texts()) if m]
        self.assertTrue(states, "no conservative motion state")
        # From the first moving state on the device never reads as static.
        moving = [i for i, (flag, _, kind) in enumerate(states) if flag == 1 and kind == MOVING]
        self.assertTrue(moving, "the walk never read as moving: %r" % states)
        for _, is_static, kind in states[moving[0]:]:
            self.assertEqual(is_static, 0, states)
            self.assertEqual(kind & STILL_MASK, 0, states)
        # The emulator has no coprocessor clock: the time-sync routine fails.
        client = gxports.PortClient(self.daemon.root, gxports.SYNCHRONOUS)
        self.addCleanup(client.close)
        reply = client.call(gxports.QUILLET_TIME_SYNC)
        self.assertEqual(reply.code, 5)

    def test_the_activity_alarms_are_listed_for_an_entitled_caller(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.wait_log("QuilletEmulation,1")
        client = gxports.PortClient(self.daemon.root, gxports.SYNCHRONOUS)
        self.addCleanup(client.close)
        self.assertEqual(client.call(gxports.GET_ACTIVITIES).code, 5)  # not entitled
        grant(self.daemon.root, "com.zarvo.geofixd.status")
        reply = client.call(gxports.GET_ACTIVITIES)
        self.assertEqual(reply.code, 0)
        # No client and no fence has asked for an alarm: an empty list, as a
        # property list.
        self.assertEqual(reply.plist(), [])


if __name__ == "__main__":
    unittest.main()
