"""Step counts in the built geofixd, end to end, on temporary roots (a device of
hardware group C, "TV14,1").

(a) "QuilletEmulation" plays a gx-sensorgen recording with pressure (10 s rest,
60 s walking, 10 s rest): a client granted motion with gx-consent subscribes
"kGXConnectionMessageStartStepCountUpdate" and receives MVPedometerData values
with rising steps, the last close to the generator's own step count, each
matching its stored row of "StepCountHistory" (distance = raw distance times
the stride bins' k, 1 until calibrated); the totals query over stored rows
answers their differences; the record query (a client with the calorie
entitlement) from a received record returns from that record on.

(b) "QuilletEmulationAutoIncrement" with "QuilletStepCounting": one step a tick,
each row one step, 0.75 m and 1.5 s after the one before (the first stored
row the history's 0; report times stand at 0, so the estimator never
recalibrates and the synthetic stride is kept).
"""
import json
import os
import plistlib
import socket
import sqlite3
import subprocess
import sys
import tempfile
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
K = 1.0  # the stride bins until the calibrator fills them
WALK = 60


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

    def start(self, prefs, sequence=None):
        self.daemon = Daemon(dict({"AutoShutdownDelay": -1}, **prefs))
        root = self.daemon.root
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
        grant(root, "com.zarvo.geofixd.kestrelmetry")
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        subprocess.run([CONSENT, "grant", KEY], env=self.daemon.env, check=True, capture_output=True, timeout=60)
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        return client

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

    def updates(self, client, done, limit):
        received = []
        deadline = time.monotonic() + limit
        while not done(received) and time.monotonic() < deadline:
            client.send_watchdog()  # the daemon drops a client that sends none
            try:
                payload, _ = client.wait_for(UPDATE, timeout=max(0.1, min(20.0, deadline - time.monotonic())))
            except socket.timeout:
                continue
            self.assertNotIn(gxclient.MOTION_ERROR_KEY, payload)
            received.append(payload[OBJECT])
        return received

    @staticmethod
    def generator_steps():
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, SENSORGEN, "--model", "walking", "--seconds", str(WALK), "--seed", "5",
                            "--sensors", "accelerometer", "--out", out], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(out, "truth.json"), encoding="utf-8") as f:
                return json.load(f)["steps"]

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
        self.assertEqual(len({bytes(v[UUID]) if isinstance(v[UUID], (bytes, bytearray)) else str(v[UUID])
                              for v in received}), 1)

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


if __name__ == "__main__":
    unittest.main()
