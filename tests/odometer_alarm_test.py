"""Distance alarms of the built geofixd: a client defers its location updates
for a distance while gx-sensorgen's drive plays through the simulation port,
each fix carrying the scenario's simulated receiver odometer.

On a box whose device row supports the odometer ("TV13,1") the deferral is
held by an odometer alarm: it ends with -1 once the odometer has gone the
distance further, and with 11 when the odometer runs backwards (a second
generated drive whose receiver odometer starts again from 0). The simulated TV device has no odometer alarms: a
deferral for a distance ends with 11 at once.
"""
import os
import plistlib
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import RECORD  # noqa: E402
from session_features_test import BATCHING_DEVICE, SessionDaemon  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SENSORGEN = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")
GXPORTS = os.path.join(SOURCE, "tests", "gxports.py")
ODOMETER = re.compile(r"GPSODOM,.*?,odometer,(-?[0-9.]+),")
BASED_ON = re.compile(r"BATCH: request \(([0-9.]+)m, [0-9.]+s\) will be based on ([0-9.]+)m")
FIRED = re.compile(r"BATCH: firing odometer alarm GXOdometerAlarm\(([0-9.]+)\) at (-?[0-9.]+)")


class OdometerAlarmTest(SessionDaemon):
    def generate(self, name, sequence, origin=None):
        """The fixes of gx-sensorgen's scenario of `sequence` (from `origin`, LAT,LON) and its options."""
        path = os.path.join(self.daemon.root, "var", name + ".plist")
        args = [sys.executable, SENSORGEN, "--sequence", sequence, "--seed", "11", "--sensors", "pressure",
                "--scenario", path, "--out", os.path.join(self.daemon.root, "var", name)]
        if origin:
            args += ["--origin", origin]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        with open(path, "rb") as f:
            content = plistlib.load(f)
        return [plistlib.loads(item) for item in content["Locations"]], content["Options"]

    def scenario(self, sequence, then=None):
        """The path of gx-sensorgen's scenario of `sequence`; with `then`, a second drive follows on from
        where the first ends, its receiver odometer restarted from 0."""
        fixes, options = self.generate("drive", sequence)
        if then:
            last = fixes[-1]
            more, _ = self.generate("again", then, "%.10f,%.10f" % (last["latitude"] + 15.0 / 111320.0,
                                                                    last["longitude"]))
            for fix in more:  # the clocks run on; only the odometer starts again
                fix["timestamp"] += last["timestamp"] + 1
                fix["timestampGps"] += last["timestamp"] + 1
            fixes += more
        self.odometers = [fix["odometer"] for fix in fixes]
        path = os.path.join(self.daemon.root, "var", "scenario.plist")
        with open(path, "wb") as f:
            plistlib.dump({"Locations": [plistlib.dumps(fix, fmt=plistlib.FMT_BINARY) for fix in fixes],
                           "Options": options}, f, fmt=plistlib.FMT_BINARY)
        return path

    def play(self, path):
        done = subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "scenario", path],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def records(self):
        """The texts of every log record, of any category (the location controller's are not "Generic")."""
        path = os.path.join(self.daemon.cache_dir, "geofixd.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8", errors="replace") as f:
            return [m.group(3) for m in (RECORD.match(line.rstrip("\n")) for line in f) if m]

    def readings(self):
        """The odometer of each fix the location controller published."""
        return [float(m.group(1)) for t in self.records() for m in [ODOMETER.search(t)] if m]

    def wait_record(self, text, timeout=60):
        if not eventually(lambda: any(text in t for t in self.records()), timeout):
            self.fail("no log record containing %r" % text)

    def driving_client(self, sequence, then=None, device=BATCHING_DEVICE):
        self.start(device=device, grants={"com.zarvo.geofixd.simulation": True})
        client = self.connect()
        self.located(client)
        self.play(self.scenario(sequence, then))
        # The drive is under way: the client's fixes carry a running odometer.
        self.assertTrue(eventually(lambda: any(r > 0 for r in self.readings()), 60), "no odometer in the fixes")
        return client

    def test_a_deferral_for_a_distance_ends_once_the_odometer_went_that_far(self):
        client = self.driving_client("rest:2,driving:60")
        client.defer_updates(100, 600)
        self.assertEqual(self.end_codes(client, 1, timeout=60), [-1])
        texts = self.records()
        based = [BASED_ON.search(t) for t in texts]
        distance, base = next((float(m.group(1)), float(m.group(2))) for m in based if m)
        self.assertEqual(distance, 100)
        self.assertTrue(0 < base < max(self.odometers) - 100, base)  # a reading of the drive
        # The alarm was due at the base plus the distance and fired at the first reading past it.
        target, at = next((float(m.group(1)), float(m.group(2))) for m in (FIRED.search(t) for t in texts) if m)
        self.assertAlmostEqual(target, base + 100, delta=0.11)
        self.assertGreater(at, target)
        self.assertLess(at, target + 16)  # within one second of the drive
        # The session ends the deferral at the first fix past the distance, or at that fire.
        self.assertTrue(any("BATCH: successfully ended for" in t or "BATCH: Odometer criterion met" in t
                            for t in texts))

    def test_a_deferral_ends_with_11_when_the_odometer_runs_backwards(self):
        # A short drive, then the receiver restarts its odometer and drives on: the distance is never reached.
        client = self.driving_client("rest:2,driving:20", then="driving:30")
        client.defer_updates(1000, 600)
        self.assertEqual(self.end_codes(client, 1, timeout=90), [11])
        texts = self.records()
        self.assertTrue(any("BATCH: odometer ran from" in t for t in texts))
        self.assertTrue(any("BATCH: Odometer errored" in t for t in texts))
        self.assertFalse(any("location unavailable caused batch failure" in t for t in texts))

    def test_the_simulated_tv_device_ends_a_distance_deferral_with_11_at_once(self):
        client = self.driving_client("rest:2,driving:60", device=None)
        client.defer_updates(100, 600)
        self.assertEqual(self.end_codes(client, 1), [11])
        self.assertFalse(any("BATCH: scheduling odometer alarm" in t for t in self.daemon.texts()))


if __name__ == "__main__":
    unittest.main()
