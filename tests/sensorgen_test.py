#!/usr/bin/env python3
"""tools/gx-sensorgen: its recordings against its stated models, computed
here independently (a DFT for cadences, plain statistics, the pressure per
floor), and the seed's determinism."""

import cmath
import gzip
import json
import math
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TOOL = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")


def generate(out, *args):
    subprocess.run([sys.executable, TOOL, "--out", out] + list(args), check=True)
    with open(os.path.join(out, "profile.plist"), "rb") as f:
        profile = plistlib.load(f)
    path = os.path.join(out, profile["Samples"])
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="ascii") as f:
        lines = f.read().splitlines()
    with open(os.path.join(out, "truth.json"), encoding="utf-8") as f:
        truth = json.load(f)
    return profile, lines, truth


def records(lines, kind):
    """(timestamp, fields) of the lines of one type."""
    out = []
    for line in lines:
        parts = line.split(",")
        assert parts[0] == "Type", line
        if parts[1] != kind:
            continue
        fields = {parts[i]: float(parts[i + 1]) for i in range(2, len(parts) - 1, 2)}
        out.append((fields["timestamp"], fields))
    return out


def dominant_frequency(values, rate, low, high, step=0.05):
    mean = sum(values) / len(values)
    best, best_power = None, -1.0
    f = low
    while f <= high:
        s = sum((v - mean) * cmath.exp(-2j * math.pi * f * i / rate) for i, v in enumerate(values))
        if abs(s) > best_power:
            best, best_power = f, abs(s)
        f += step
    return best


class SensorgenTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def out(self, name):
        return os.path.join(self.tmp.name, name)

    def test_counts_and_rates(self):
        profile, lines, truth = generate(self.out("rest"), "--model", "rest", "--seconds", "4", "--rate", "50")
        accel = records(lines, "Accelerometer")
        self.assertEqual(len(accel), 200)
        self.assertEqual(len(records(lines, "Gyro")), 200)
        self.assertEqual(len(records(lines, "Pressure")), 4)
        self.assertEqual(truth["counts"], {"accelerometer": 200, "gyro": 200, "magnetometer": 100, "pressure": 4})
        for (a, _), (b, _) in zip(accel, accel[1:]):
            self.assertAlmostEqual(b - a, 0.02, places=9)
        names = {s["Name"]: (s["EventType"], s["PrimaryUsagePage"], s["PrimaryUsage"]) for s in profile["Sensors"]}
        self.assertEqual(names["accelerometer"], (13, 0xFF00, 3))
        self.assertEqual(names["pressure"], (31, 0x20, 0x31))
        gyro = [r for r in profile["Registry"] if r["name"] == "gyro"][0]["Properties"]
        calibration = gyro["gyro-interrupt-calibration"]
        self.assertGreaterEqual(len(calibration), 8)
        self.assertEqual(int.from_bytes(calibration[0:2], "little"), 1)
        self.assertEqual(int.from_bytes(calibration[4:6], "little") * 1e-6, 0.005)

    def test_the_same_seed_writes_the_same_bytes(self):
        for extra in ([], ["--gzip"]):
            a = generate(self.out("a"), "--model", "walking", "--seconds", "2", "--seed", "9", *extra)
            b = generate(self.out("b"), "--model", "walking", "--seconds", "2", "--seed", "9", *extra)
            c = generate(self.out("c"), "--model", "walking", "--seconds", "2", "--seed", "10", *extra)
            self.assertEqual(a[1], b[1])
            self.assertNotEqual(a[1], c[1])
            name = a[0]["Samples"]
            with open(os.path.join(self.out("a"), name), "rb") as fa, open(os.path.join(self.out("b"), name), "rb") as fb:
                self.assertEqual(fa.read(), fb.read())

    def test_rest_is_face_up_with_small_noise(self):
        _, lines, _ = generate(self.out("rest"), "--model", "rest", "--seconds", "10", "--sensors", "accelerometer")
        accel = [f for _, f in records(lines, "Accelerometer")]
        for axis, expected in (("x", 0.0), ("y", 0.0), ("z", -1.0)):
            values = [f[axis] for f in accel]
            mean = sum(values) / len(values)
            sd = math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))
            self.assertAlmostEqual(mean, expected, delta=0.001)
            self.assertLess(sd, 0.004)

    def test_cadences_of_walking_and_running(self):
        for model, cadence in (("walking", 1.8), ("running", 2.8)):
            _, lines, truth = generate(self.out(model), "--model", model, "--seconds", "10", "--rate", "50",
                                       "--sensors", "accelerometer")
            z = [f["z"] for _, f in records(lines, "Accelerometer")]
            self.assertAlmostEqual(dominant_frequency(z, 50, 0.5, 5.0), cadence, delta=0.1)
            self.assertEqual(truth["cadence_hz"], cadence)

    def test_activity_class_models_have_their_stated_gravity_and_rhythm(self):
        # (model, mean gravity (x, y, z) or None, axis and band of the stated rhythm, its frequency)
        cases = (
            ("walking-slow", (0.0, 0.0, -1.0), "z", (0.5, 5.0), 1.2),
            ("semi-stationary", (0.0, -math.sin(0.6), -math.cos(0.6)), "y", (0.1, 2.0), 0.3),
            ("cycling-chassis", (0.0, -0.7, -0.7), "x", (0.5, 5.0), 1.3),
            ("cycling-leg", None, "z", (0.5, 5.0), 1.3),
            ("cycling-torso", (0.0, -1.0, 0.0), "x", (0.5, 5.0), 1.3),
            ("driving-arm", None, "y", (0.05, 2.0), 0.2),
            ("driving-stowed", (0.0, 0.0, -1.0), "z", (2.0, 45.0), None),
        )
        for model, gravity, axis, band, hz in cases:
            _, lines, truth = generate(self.out(model), "--model", model, "--seconds", "20", "--rate", "100",
                                       "--sensors", "accelerometer")
            accel = [f for _, f in records(lines, "Accelerometer")]
            if gravity is not None:
                for name, g in zip("xyz", gravity):
                    self.assertAlmostEqual(sum(a[name] for a in accel) / len(accel), g, delta=0.02, msg=model)
            step = 0.05 if band[1] <= 5.0 else 0.25
            f = dominant_frequency([a[axis] for a in accel[::5]] if band[1] <= 5.0 else [a[axis] for a in accel],
                                   20 if band[1] <= 5.0 else 100, band[0], band[1], step)
            if hz is not None:
                self.assertAlmostEqual(f, hz, delta=0.1, msg=model)
            else:
                self.assertTrue(8.0 <= f <= 20.0, (model, f))
            self.assertEqual(truth["model"], model)

    def test_driving_vibrates_between_8_and_20_hz_mounted_upright(self):
        _, lines, _ = generate(self.out("drive"), "--model", "driving", "--seconds", "4", "--sensors", "accelerometer")
        accel = [f for _, f in records(lines, "Accelerometer")]
        f = dominant_frequency([a["z"] for a in accel], 100, 2.0, 45.0, step=0.25)
        self.assertTrue(8.0 <= f <= 20.0, f)
        self.assertAlmostEqual(sum(a["y"] for a in accel) / len(accel), -1.0, delta=0.01)

    def test_stairs_lose_the_pressure_of_a_floor_every_floor(self):
        _, lines, truth = generate(self.out("stairs"), "--model", "stairs", "--seconds", "48", "--sensors", "pressure")
        pressure = records(lines, "Pressure")
        self.assertEqual(len(pressure), 48)
        for t, f in pressure:
            floors = math.floor(t / 12.0)
            self.assertAlmostEqual(f["pressure"], 101.325 - 0.036 * floors, delta=0.003)
        self.assertEqual(truth["kpa_per_floor"], 0.036)

    def test_a_fall_is_free_fall_an_impact_then_rest(self):
        _, lines, _ = generate(self.out("fall"), "--model", "fall", "--seconds", "3", "--sensors", "accelerometer")
        magnitude = [(t, math.sqrt(f["x"] ** 2 + f["y"] ** 2 + f["z"] ** 2)) for t, f in records(lines, "Accelerometer")]
        self.assertTrue(all(m < 0.05 for t, m in magnitude if 1.0 <= t < 1.3))
        self.assertGreater(max(m for t, m in magnitude if 1.3 <= t < 1.32), 3.0)
        self.assertTrue(all(abs(m - 1.0) < 0.02 for t, m in magnitude if t >= 1.4 or t < 1.0))

    def test_a_drop_hits_the_table_hard_and_a_set_down_never_falls(self):
        _, lines, truth = generate(self.out("drop"), "--model", "drop", "--seconds", "3", "--sensors", "accelerometer")
        magnitude = [(t, math.sqrt(f["x"] ** 2 + f["y"] ** 2 + f["z"] ** 2)) for t, f in records(lines, "Accelerometer")]
        self.assertTrue(all(m < 0.05 for t, m in magnitude if 1.0 <= t < 1.3 - 1e-9))
        self.assertEqual([round(t, 2) for t, m in magnitude if m > 20], [1.3])
        self.assertEqual(truth["impact"], [1.3, 1.31])
        _, lines, _ = generate(self.out("set-down"), "--model", "set-down", "--seconds", "3", "--sensors", "accelerometer")
        magnitude = [math.sqrt(f["x"] ** 2 + f["y"] ** 2 + f["z"] ** 2) for t, f in records(lines, "Accelerometer")]
        self.assertGreater(min(magnitude), 0.83)
        self.assertLess(max(magnitude), 1.17)

    def test_flights_and_a_lift_change_pressure_smoothly_and_state_their_steps(self):
        _, lines, truth = generate(self.out("flights"), "--model", "flights", "--seconds", "120", "--sensors",
                                   "pressure", "--pressure-rate", "25")
        pressure = dict(records(lines, "Pressure"))
        self.assertEqual(len(pressure), 3000)
        at = lambda t: min(pressure.items(), key=lambda kv: abs(kv[0] - t))[1]["pressure"]
        self.assertAlmostEqual(at(10), 101.325, delta=0.003)
        self.assertAlmostEqual(at(38), 101.325 - 0.036 * 1.5, delta=0.003)
        self.assertAlmostEqual(at(66), 101.325 - 0.036 * 3, delta=0.003)
        self.assertAlmostEqual(at(110), 101.325 - 0.036, delta=0.003)
        self.assertEqual(truth["steps"], 216)
        _, _, truth = generate(self.out("lift"), "--model", "lift", "--seconds", "40", "--sensors", "pressure")
        self.assertEqual(truth["steps"], 36)  # 18 before the lift, 18 after
        self.assertEqual(truth["standing"], [10.0, 30.0])

    def test_a_sequence_plays_its_models_in_turn_and_its_scenario_moves_with_them(self):
        scenario_path = self.out("road.plist")
        _, lines, truth = generate(self.out("road"), "--sequence", "rest:20,walking:40,driving:60", "--sensors",
                                   "accelerometer", "--rate", "50", "--scenario", scenario_path)
        accel = records(lines, "Accelerometer")
        times = [t for t, _ in accel]
        self.assertEqual(len(accel), 6000)
        self.assertEqual(times, sorted(times))
        self.assertAlmostEqual(times[-1], 119.98, places=6)
        self.assertEqual([(s["model"], s["start"], s["seconds"]) for s in truth["segments"]],
                         [("rest", 0, 20), ("walking", 20, 40), ("driving", 60, 60)])
        self.assertEqual(truth["seconds"], 120)
        # Each segment is its model: still at rest, bouncing at the walking cadence, vibrating while driving.
        z = lambda a, b: [f["z"] for t, f in accel if a <= t < b]
        spread = lambda v: max(v) - min(v)
        self.assertLess(spread(z(0, 20)), 0.1)
        self.assertAlmostEqual(dominant_frequency(z(30, 50), 50, 1.0, 3.0), 1.8, delta=0.1)
        with open(scenario_path, "rb") as f:
            scenario = plistlib.load(f)
        fixes = [plistlib.loads(item) for item in scenario["Locations"]]
        self.assertEqual(len(fixes), 120)
        self.assertEqual(scenario["Options"], {"LocationInterval": 1.0})
        self.assertEqual([f["timestamp"] for f in fixes], [float(i) for i in range(120)])
        self.assertEqual({f["$class"] for f in fixes}, {"GXLocation"})
        speeds = [f["speed"] for f in fixes]
        self.assertEqual(speeds, [0.0] * 20 + [1.4] * 40 + [15.0] * 60)
        # The fixes move north by each second's speed.
        metres = [(b["latitude"] - a["latitude"]) * 111320.0 for a, b in zip(fixes, fixes[1:])]
        for step, speed in zip(metres, speeds):
            self.assertAlmostEqual(step, speed, places=6)

    def test_the_scenario_carries_a_receiver_odometer_of_geodesic_steps(self):
        scenario_path = self.out("walk.plist")
        generate(self.out("walk"), "--sequence", "rest:5,walking:20,running:10", "--sensors", "pressure",
                 "--scenario", scenario_path, "--seed", "3")
        with open(scenario_path, "rb") as f:
            fixes = [plistlib.loads(item) for item in plistlib.load(f)["Locations"]]
        self.assertEqual({f["type"] for f in fixes}, {1})
        # The steps against GeographicLib's geodesic, one pair a line.
        pairs = "".join("%.12f %.12f %.12f %.12f\n" % (a["latitude"], a["longitude"], b["latitude"], b["longitude"])
                        for a, b in zip(fixes, fixes[1:]))
        solved = subprocess.run(["GeodSolve", "-i", "-p", "9"], input=pairs, capture_output=True, text=True,
                                check=True).stdout.split("\n")
        steps = [0.0] + [float(line.split()[2]) for line in solved if line.strip()]
        self.assertEqual(len(steps), len(fixes))
        total = 0.0
        for fix, step in zip(fixes, steps):
            total += step
            self.assertAlmostEqual(fix["deltaDistance"], step, places=6)
            self.assertAlmostEqual(fix["odometer"], total, places=5)
            self.assertEqual(fix["timestampGps"] - fix["timestamp"], fixes[0]["timestampGps"])
        self.assertEqual(steps[:6], [0.0] * 6)  # standing still measures nothing
        self.assertAlmostEqual(steps[10], 1.4 * 110996 / 111320, delta=0.01)  # a walking second near 37.3 N
        accuracies = [f["deltaDistanceAccuracy"] for f in fixes]
        self.assertTrue(all(0.5 <= a <= 1.5 for a in accuracies))
        self.assertGreater(len(set(accuracies)), len(fixes) // 2)
        # The seed decides the accuracies, nothing else does.
        again_path = self.out("again.plist")
        generate(self.out("again"), "--sequence", "rest:5,walking:20,running:10", "--sensors", "pressure",
                 "--scenario", again_path, "--seed", "3")
        with open(scenario_path, "rb") as a, open(again_path, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_the_scenario_moves_at_the_speeds_asked_with_accuracies_from_the_range_asked(self):
        scenario_path = self.out("longer.plist")
        _, _, truth = generate(self.out("longer"), "--sequence", "rest:3,walking:30,running:5", "--sensors",
                               "pressure", "--scenario", scenario_path, "--seed", "4", "--speed", "walking=1.65",
                               "--delta-accuracy", "0.2,0.5")
        with open(scenario_path, "rb") as f:
            fixes = [plistlib.loads(item) for item in plistlib.load(f)["Locations"]]
        speeds = [f["speed"] for f in fixes]
        # A model not named keeps its own speed.
        self.assertEqual(speeds, [0.0] * 3 + [1.65] * 30 + [3.0] * 5)
        self.assertEqual(truth["speeds"], [0.0, 1.65, 3.0])
        metres = [(b["latitude"] - a["latitude"]) * 111320.0 for a, b in zip(fixes, fixes[1:])]
        for step, speed in zip(metres, speeds):
            self.assertAlmostEqual(step, speed, places=6)
        accuracies = [f["deltaDistanceAccuracy"] for f in fixes]
        self.assertTrue(all(0.2 <= a <= 0.5 for a in accuracies), accuracies)
        # Drawn across the range, not pinned to one end.
        self.assertLess(min(accuracies), 0.26)
        self.assertGreater(max(accuracies), 0.44)

    def test_bad_speeds_and_accuracy_ranges_are_refused(self):
        for option, value in (("--speed", "walking"), ("--speed", "flying=2"), ("--speed", "walking=-1"),
                              ("--speed", "walking=nan"), ("--speed", "walking=1.4,"),
                              ("--delta-accuracy", "0.5"), ("--delta-accuracy", "0,0.5"),
                              ("--delta-accuracy", "0.6,0.5"), ("--delta-accuracy", "0.2,inf"),
                              ("--delta-accuracy", "0.2,0.3,0.4")):
            result = subprocess.run([sys.executable, TOOL, "--out", self.out("bad"), "--model", "walking",
                                     "--scenario", self.out("bad.plist"), option, value], capture_output=True)
            self.assertEqual(result.returncode, 2, (option, value))
            self.assertFalse(os.path.exists(self.out("bad.plist")), (option, value))

    def test_a_bad_sequence_is_refused(self):
        for sequence in ("walking", "flying:10", "rest:0", "rest:-2,walking:3", ""):
            result = subprocess.run([sys.executable, TOOL, "--out", self.out("bad"), "--sequence", sequence],
                                    capture_output=True)
            self.assertEqual(result.returncode, 2, sequence)


if __name__ == "__main__":
    unittest.main()
