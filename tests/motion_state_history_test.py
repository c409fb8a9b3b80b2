"""The motion-state history in the built geofixd: with "QuilletEmulation" on and
a generated walk as the sensor recording, the motion state service records
the emulator's states in "MotionStateHistory" of the protected activity
database. Started after a simulated boot (gx-lock reboot) it holds them in
memory under its transaction; the first unlock stores them, in order; the
table and its startTime index are as declared.
"""
import glob
import os
import plistlib
import re
import sqlite3
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import Daemon, reap  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.environ.get("GX_BINARY_DIR", "build")
SENSORGEN = os.path.join(SOURCE, "tools", "gx-sensorgen", "gx-sensorgen")
LOCK = os.path.join(BINARY, "tools", "gx-lock", "gx-lock")
RECORDING = "/var/mobile/Library/geofixd/walk"
DEVICE = {"IsSimulator": False, "DeviceTypes": ["TV13,1"]}
HELD = "GXMotionStateRecorderDb: database not accessible, record held in memory"
COLUMNS = [("id", "INTEGER", 1), ("startTime", "FLOAT", 0), ("timestamp", "FLOAT", 0), ("type", "INTEGER", 0),
           ("confidence", "INTEGER", 0), ("mounted", "INTEGER", 0), ("mountedConfidence", "INTEGER", 0),
           ("turn", "INTEGER", 0), ("isVehicular", "INTEGER", 0), ("isMoving", "INTEGER", 0),
           ("vehicleExitState", "INTEGER", 0)]


class MotionStateHistoryTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "QuilletEmulation": True,
                              "SensorRecording": RECORDING + "/profile.plist"})
        self.process = None
        root = self.daemon.root
        subprocess.run([sys.executable, SENSORGEN, "--model", "walking", "--seconds", "40", "--seed", "12",
                        "--sensors", "accelerometer,pressure", "--pressure-rate", "25", "--out",
                        os.path.join(root, RECORDING.lstrip("/"))], check=True, stdout=subprocess.DEVNULL)
        device = os.path.join(root, "System/Library/DeviceInfo/DeviceInfo.plist")
        os.makedirs(os.path.dirname(device), exist_ok=True)
        with open(device, "wb") as f:
            plistlib.dump(DEVICE, f)

    def tearDown(self):
        reap(self.process)
        self.daemon.remove()

    def lock(self, *args):
        subprocess.run([LOCK, *args], env=self.daemon.env, check=True, capture_output=True, timeout=60)

    def count(self, text):
        return sum(1 for t in self.daemon.texts() if text in t)

    def wait_log(self, text, timeout=180):
        self.assertTrue(eventually(lambda: self.count(text) >= 1, timeout), "no log record containing %r" % text)

    def test_states_held_before_the_first_unlock_land_after_it_in_order(self):
        self.lock("reboot")
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        self.wait_log("Device is locked and we are unable to open the database")
        # The motion-state filter hands a state on 75 s after it began.
        self.wait_log(HELD)
        self.assertEqual(glob.glob(os.path.join(self.daemon.cache_dir, "cache_encryptedC.db")) and
                         self.rows(), [])
        self.lock("unlock")
        self.wait_log("Database can now be opened!")
        # The held states are stored right after that record.
        self.assertTrue(eventually(lambda: self.rows(), 60), "no motion state was stored")
        held = [float(re.search(r"startTime, ([0-9.]+)", t).group(1)) for t in self.daemon.texts() if HELD in t]
        rows = self.rows()
        starts = [r[0] for r in rows]
        self.assertEqual(starts, sorted(starts))
        self.assertTrue(all(t > 441763200 for t in starts), starts)
        # The first state held is the first row.
        self.assertAlmostEqual(rows[0][0], held[0], places=4)

        db = sqlite3.connect("file:%s?mode=ro" % self.database(), uri=True)
        self.addCleanup(db.close)
        columns = [(name, kind, pk) for _, name, kind, _, _, pk in db.execute(
            "PRAGMA table_info('MotionStateHistory')")]
        self.assertEqual(columns, COLUMNS)
        indexed = [row[2] for row in db.execute("PRAGMA index_info('MotionStateHistoryIndex')")]
        self.assertEqual(indexed, ["startTime"])
        sql = db.execute("SELECT sql FROM sqlite_master WHERE name = 'MotionStateHistory'").fetchone()[0]
        self.assertNotIn("AUTOINCREMENT", sql)

    def database(self):
        return os.path.join(self.daemon.cache_dir, "cache_encryptedC.db")

    def rows(self):
        if not os.path.exists(self.database()):
            return []
        db = sqlite3.connect("file:%s?mode=ro" % self.database(), uri=True)
        try:
            return db.execute("SELECT startTime, type FROM MotionStateHistory ORDER BY id").fetchall()
        except sqlite3.Error:
            return []
        finally:
            db.close()


if __name__ == "__main__":
    unittest.main()
