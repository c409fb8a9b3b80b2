"""Step counts in the built geofixd, end to end, on temporary roots (a device of
hardware group C, "TV14,1").

(a) "QuilletEmulation" plays a gx-sensorgen recording with pressure (10 s rest,
60 s walking, 10 s rest): a client granted motion with gx-consent subscribes
"kGXConnectionMessageStartStepCountUpdate" and receives MVPedometerData values
with rising steps, the last close to the generator's own step count, each
matching its stored row of "StepCountHistory" (distance = raw distance times
the stride bins' k, 1 until calibrated) and naming the history's database
(its identifier read with sqlite3); the totals query over stored rows
answers their differences, and between rows what the test interpolates from
the rows on either side; the record query (a client with the calorie
entitlement) from a received record returns from that record on.

(b) "QuilletEmulationAutoIncrement" with "QuilletStepCounting": one step a tick,
each row one step, 0.75 m and 1.5 s after the one before (the first stored
row the history's 0; report times stand at 0, so the estimator never
recalibrates and the synthetic stride is kept).

(c) A generated walk with satellite fixes: "QuilletEmulation" plays the walk
while a second client holds odometer updates and the "MotionCalibration"
system service is authorized. Once the pedometer's own pace is measured from
its stored rows, gx-sensorgen writes the scenario of the rest of the walk 10 %
faster, its odometer step accuracies drawn to the quality classifier's best
grade, and the simulation port plays it: after warm-up the records carry
isOdometerDistance, and the fused distance over that stretch is the
odometer's advance over it (within 2 %), not the pedometer's.
"""
import datetime
import json
import math
import os
import plistlib
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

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
RECORDING = "/var/mobile/Library/geofixd/road"
DEVICE = {"IsSimulator": False, "DeviceTypes": ["TV14,1"]}
SELF = os.path.realpath("/proc/self/exe")
KEY = "com.zarvo.geofixd.executable-" + SELF

UPDATE = "kGXConnectionMessageStartStepCountUpdate"
AVAILABLE = "kGXConnectionMessageStartStepCountAvailable"
FLOORS_AVAILABLE = "kGXConnectionMessageFloorCountAvailable"
QUERY = "kGXConnectionMessageStepCountQuery"
RECORD_QUERY = "kGXConnectionMessageStepCountRecordQuery"
OBJECT = "MVPedometerDataObject"
STEPS = "kMVPedometerDataCodingKeyNumberOfSteps"
DISTANCE = "kMVPedometerDataCodingKeyDistance"
FLOORS_UP = "kMVPedometerDataCodingKeyFloorAscended"
RECORD_ID = "kMVPedometerDataCodingKeyRecordId"
UUID = "kMVPedometerDatacodingKeyUUID"
END = "kMVPedometerDataCodingKeyEndDate"
IS_ODOMETER_DISTANCE = "kMVPedometerDataCodingKeyIsOdometerDistance"
ODOMETER = "kGXConnectionMessageStartOdometerUpdate"
ODOMETER_OBJECT = "MVOdometerDataObject"
ODOMETER_DISTANCE = "kMVOdometerDataCodingKeyDistance"
ODOMETER_END = "kMVOdometerDataCodingKeyEndDate"
BUNDLE = "System/Library/LocationBundles/MotionCalibration.bundle"
K = 1.0  # the stride bins until the calibrator fills them
WALK = 60
GPS_WALK = 75      # s of the walk of run (c)
PACE_SPAN = 10.0   # s of walking rows the pedometer's pace is measured over
LONGER = 1.10      # the satellites' path against the pedometer's


def uuid_of(value):
    """A record's database identifier, as the client decodes it."""
    if isinstance(value, (bytes, bytearray)):
        return uuid.UUID(bytes=bytes(value))
    return uuid.UUID(str(value))


def seconds(date):
    """A decoded date as reference seconds, the history's time base."""
    if isinstance(date, datetime.datetime):
        if date.tzinfo is None:
            date = date.replace(tzinfo=datetime.timezone.utc)
        return date.timestamp() - gxclient.REFERENCE_EPOCH
    return float(date)


def half_away(x):
    """Rounded half away from zero, as the history rounds its counts."""
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


def interpolated(rows, t, column):
    """A column's value at t as the history interpolates it: between the last row at or before t and the
    first at or after it (rows by startTime)."""
    before = [r for r in rows if r[1] <= t][-1]
    after = [r for r in rows if r[1] >= t][0]
    span = after[1] - before[1]
    f = (t - before[1]) / span if span > 1e-6 else 0.0
    return (1 - f) * before[column] + f * after[column]


def curve_at(points, t):
    """The piecewise-linear value at t of (time, value) points in time order; None outside them."""
    for (t0, v0), (t1, v1) in zip(points, points[1:]):
        if t0 <= t < t1:
            return v0 + (t - t0) / (t1 - t0) * (v1 - v0)
    return None


class StepCountTest(unittest.TestCase):
    def setUp(self):
        self.process = None
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        reap(self.process)
        if getattr(self, "daemon", None):
            self.daemon.remove()

    def start(self, prefs, sequence=None, entitlements=(), bundle=False):
        self.daemon = Daemon(dict({"AutoShutdownDelay": -1}, **prefs))
        root = self.daemon.root
        if bundle:
            path = os.path.join(root, BUNDLE)
            os.makedirs(path)
            with open(os.path.join(path, "Info.plist"), "wb") as f:
                plistlib.dump({"GXSystemService": True}, f)
        if sequence:
            subprocess.run([sys.executable, SENSORGEN, "--sequence", sequence, "--seed", "5",
                            "--sensors", "accelerometer,pressure", "--pressure-rate", "25",
                            "--out", os.path.join(root, RECORDING.lstrip("/"))], check=True,
                           stdout=subprocess.DEVNULL)
        device = os.path.join(root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump(DEVICE, f)
        # The record query is for clients holding the calorie entitlement.
        grant(root, "com.zarvo.geofixd.kestrelmetry", *entitlements)
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        subprocess.run([CONSENT, "grant", KEY], env=self.daemon.env, check=True, capture_output=True, timeout=60)
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        return client

    def connect(self):
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        return client

    def database_uuid(self):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.daemon.cache_dir, "cache_encryptedC.db"), uri=True)
        try:
            return [uuid.UUID(r[0]) for r in db.execute("SELECT uuid FROM DatabaseIdentifier")]
        finally:
            db.close()

    def rows(self):
        path = os.path.join(self.daemon.cache_dir, "cache_encryptedC.db")
        if not os.path.exists(path):
            return []
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        try:
            return db.execute("SELECT id, startTime, count, distance, rawdistance, floorsAscended "
                              "FROM StepCountHistory ORDER BY id").fetchall()
        except sqlite3.Error:
            return []
        finally:
            db.close()

    def updates(self, client, done, limit, others=()):
        received = []
        deadline = time.monotonic() + limit
        while not done(received) and time.monotonic() < deadline:
            for c in (client,) + tuple(others):
                c.send_watchdog()  # the daemon drops a client that sends none
            try:
                payload, _ = client.wait_for(UPDATE, timeout=max(0.1, min(20.0, deadline - time.monotonic())))
            except socket.timeout:
                continue
            self.assertNotIn(gxclient.MOTION_ERROR_KEY, payload)
            received.append(payload[OBJECT])
        return received

    @staticmethod
    def generator_truth(seconds=WALK):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, SENSORGEN, "--model", "walking", "--seconds", str(seconds), "--seed", "5",
                            "--sensors", "accelerometer", "--out", out], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(out, "truth.json"), encoding="utf-8") as f:
                return json.load(f)

    @classmethod
    def generator_steps(cls, seconds=WALK):
        return cls.generator_truth(seconds)["steps"]

    def test_a_recorded_walk_reaches_a_client_and_the_history(self):
        client = self.start({"QuilletEmulation": True, "SensorRecording": RECORDING + "/profile.plist"},
                            "rest:10,walking:%d,rest:10" % WALK)
        _, available = client.request(AVAILABLE)
        self.assertEqual(available, {"MVAvailable": True})
        _, floors = client.request(FLOORS_AVAILABLE)
        client.subscribe_motion(UPDATE)
        expected = self.generator_steps()
        # The walk ends 70 s into the recording; its last steps land soon after.
        received = self.updates(client, lambda r: r and r[-1][STEPS] >= 0.95 * expected, 400)
        self.assertTrue(received, "no step-count update")
        steps = [v[STEPS] for v in received]
        self.assertEqual(steps, sorted(steps))
        self.assertLessEqual(abs(steps[-1] - expected), 0.05 * expected, (steps, expected))
        self.assertTrue(all(v["$class"] == "MVPedometerData" for v in received))
        # Every value names the history's own database.
        self.assertEqual({uuid_of(v[UUID]) for v in received}, set(self.database_uuid()))
        self.assertEqual(len(self.database_uuid()), 1)

        self.assertTrue(eventually(lambda: any(r[0] == received[-1][RECORD_ID] for r in self.rows()), 60))
        by_id = {r[0]: r for r in self.rows()}
        for v in received:
            row = by_id[v[RECORD_ID]]
            self.assertEqual(v[STEPS], row[2])
            self.assertAlmostEqual(v[DISTANCE], row[4] * K, places=6)
            if floors.get("MVAvailable"):
                self.assertEqual(v[FLOORS_UP], row[5])
            else:
                self.assertNotIn(FLOORS_UP, v)

        # Totals between two stored rows are their differences.
        rows = self.rows()
        first, last = rows[0], rows[-1]
        _, answer = client.request(QUERY, {"MVPedometerStartTime": first[1], "MVPedometerStopTime": last[1]})
        self.assertNotIn(gxclient.MOTION_ERROR_KEY, answer)
        totals = answer[OBJECT]
        self.assertEqual(totals[STEPS], last[2] - first[2])
        self.assertAlmostEqual(totals[DISTANCE], last[3] - first[3], places=6)
        self.assertEqual(uuid_of(totals[UUID]), self.database_uuid()[0])

        # Over the walk, between rows: the totals interpolated from the rows on either side of each end.
        walking = [r for before, r in zip(rows, rows[1:]) if r[2] > before[2]]
        self.assertGreater(len(walking), 6)
        i, j = len(walking) // 4, 3 * len(walking) // 4
        start = walking[i][1] + 0.3 * (walking[i + 1][1] - walking[i][1])
        stop = walking[j][1] + 0.6 * (walking[j + 1][1] - walking[j][1])
        _, answer = client.request(QUERY, {"MVPedometerStartTime": start, "MVPedometerStopTime": stop})
        self.assertNotIn(gxclient.MOTION_ERROR_KEY, answer)
        totals = answer[OBJECT]
        steps = half_away(interpolated(rows, stop, 2)) - half_away(interpolated(rows, start, 2))
        self.assertEqual(totals[STEPS], steps)
        self.assertGreater(steps, 0)
        self.assertAlmostEqual(totals[DISTANCE], interpolated(rows, stop, 3) - interpolated(rows, start, 3), places=6)
        if floors.get("MVAvailable"):
            self.assertEqual(totals[FLOORS_UP],
                             half_away(interpolated(rows, stop, 5)) - half_away(interpolated(rows, start, 5)))

        # The record query continues from the client's last record.
        known = received[len(received) // 2]
        _, answer = client.request(RECORD_QUERY, {OBJECT: known})
        self.assertNotIn(gxclient.MOTION_ERROR_KEY, answer)
        ids = [v[RECORD_ID] for v in answer["MVPedometerDataArray"]]
        self.assertEqual(ids, [r[0] for r in self.rows() if r[0] >= known[RECORD_ID]][:len(ids)])
        self.assertEqual(ids[0], known[RECORD_ID])

    def test_b_the_auto_increment_stores_one_step_a_tick(self):
        client = self.start({"QuilletEmulation": True, "QuilletEmulationAutoIncrement": True,
                             "QuilletStepCounting": True})
        client.subscribe_motion(UPDATE)
        received = self.updates(client, lambda r: len(r) >= 6, 120)
        self.assertGreaterEqual(len(received), 6)
        self.assertTrue(eventually(lambda: len(self.rows()) >= 6, 60))
        rows = self.rows()
        self.assertEqual(rows[0][2], 0)
        self.assertEqual(rows[0][4], 0)
        for before, row in zip(rows, rows[1:]):
            self.assertEqual(row[2] - before[2], 1, rows)
            self.assertAlmostEqual(row[4] - before[4], 0.75, places=6)
            self.assertAlmostEqual(row[3] - before[3], 0.75, places=6)
            self.assertAlmostEqual(row[1] - before[1], 1.5, places=3)

    def test_c_satellite_fixes_on_a_longer_path_replace_the_pedometers_distance(self):
        client = self.start({"QuilletEmulation": True, "SensorRecording": RECORDING + "/profile.plist",
                             "LocationServicesEnabledIn8_0": True, "LogFileFlush": True},
                            "rest:10,walking:%d,rest:10" % GPS_WALK,
                            ("com.zarvo.geofixd.simulation", "com.zarvo.geofixd.authorizeapplications",
                             "com.zarvo.geofixd.preauthorized"), bundle=True)
        sync = gxports.PortClient(self.daemon.root, gxports.SYNCHRONOUS)
        try:
            self.assertEqual(sync.set_authorization_status_by_type("", os.path.join(self.daemon.root, BUNDLE), 3).code,
                             0)
        finally:
            sync.close()
        # The odometer runs for the second client; the step count service follows what it produces.
        odometer = self.connect()
        odometer.subscribe_motion(ODOMETER)
        self.assertTrue(eventually(lambda: any("MotionCalibration.bundle" in t and "subscribing to location" in t
                                               for t in self.daemon.texts()), 120))
        client.subscribe_motion(UPDATE)

        # The pedometer's own pace: its stride in the rows of the walk so far (past the first, which holds
        # the steps counted before the walk was recognized) at the generator's cadence.
        def walking_rows():
            rows = self.rows()
            return [r for before, r in zip(rows, rows[1:]) if r[2] > before[2]]
        received = self.updates(client, lambda r: (lambda w: len(w) > 2 and w[-1][1] - w[0][1] >= PACE_SPAN)(
            walking_rows()), 240, (odometer,))
        walking = walking_rows()
        self.assertGreaterEqual(walking[-1][1] - walking[0][1], PACE_SPAN, walking)
        truth = self.generator_truth(GPS_WALK)
        stride = (walking[-1][4] - walking[0][4]) / (walking[-1][2] - walking[0][2])
        pace = stride * truth["cadence_hz"]
        self.assertGreater(pace, 0.5)

        # The rest of the walk, with margin, under the satellites at 10 % more than that pace.
        scenario = os.path.join(self.daemon.root, "var", "longer.plist")
        subprocess.run([sys.executable, SENSORGEN, "--sequence", "walking:%d" % (GPS_WALK + 30), "--seed", "5",
                        "--sensors", "pressure", "--speed", "walking=%.6f" % (LONGER * pace),
                        "--delta-accuracy", "0.2,0.5", "--scenario", scenario,
                        "--out", os.path.join(self.daemon.root, "var", "longer")], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "scenario", scenario],
                       check=True, capture_output=True, timeout=60)

        expected = truth["steps"]
        received += self.updates(client, lambda r: r and r[-1][STEPS] >= 0.95 * expected, 400, (odometer,))
        self.assertGreaterEqual(received[-1][STEPS], 0.95 * expected)

        # The longest run of records on the odometer's distance, after warm-up.
        flags = [bool(v.get(IS_ODOMETER_DISTANCE)) for v in received]
        runs, start = [], None
        for k, flag in enumerate(flags + [False]):
            if flag and start is None:
                start = k
            elif not flag and start is not None:
                runs.append((start, k - 1))
                start = None
        self.assertTrue(runs, "no record carries the odometer's distance: %s" % flags)
        first, last = max(runs, key=lambda r: seconds(received[r[1]][END]) - seconds(received[r[0]][END]))
        self.assertGreater(first, 0)  # the first entry never uses the satellites
        before, end = received[first - 1], received[last]
        t0, t1 = seconds(before[END]), seconds(end[END])
        self.assertGreaterEqual(t1 - t0, 25.0, flags)
        # Stamped as the history stores them.
        by_id = {r[0]: r for r in self.rows()}
        self.assertAlmostEqual(by_id[end[RECORD_ID]][1], t1, places=3)
        self.assertFalse(flags[0])

        # The odometer's advance over the stretch, from the values the second client received: the
        # scenario's steps at the times the daemon gave them.
        points, total = [], 0.0
        deadline = time.monotonic() + 120
        while not (points and points[-1][0] > t1) and time.monotonic() < deadline:
            odometer.send_watchdog()
            client.send_watchdog()
            try:
                payload, _ = odometer.wait_for(ODOMETER, timeout=20)
            except socket.timeout:
                continue
            value = payload[ODOMETER_OBJECT]
            total += value[ODOMETER_DISTANCE]
            points.append((seconds(value[ODOMETER_END]), total))
        self.assertTrue(points and points[0][0] <= t0 < t1 < points[-1][0], (points[:2], points[-2:], t0, t1))
        advance = curve_at(points, t1) - curve_at(points, t0)
        fused = end[DISTANCE] - before[DISTANCE]
        self.assertLessEqual(abs(fused - advance), 0.02 * advance, (fused, advance))
        # ... and not the pedometer's, which walked a path about a tenth shorter.
        pedometer = (by_id[end[RECORD_ID]][4] - by_id[before[RECORD_ID]][4]) * K
        self.assertAlmostEqual(advance / pedometer, LONGER, delta=0.04, msg=(advance, pedometer))
        # The history keeps the fused distance.
        self.assertAlmostEqual(by_id[end[RECORD_ID]][3] - by_id[before[RECORD_ID]][3], fused, places=6)


if __name__ == "__main__":
    unittest.main()
