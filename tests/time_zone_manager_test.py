"""The time zone manager of the built geofixd on a two-zone polygon database.

The test builds the time zone database (Europe/Paris west of 10 degrees east,
Europe/Berlin east of it), installs the "TimeZone" system service bundle, sets
the time service's location time-zone mode to active and authorizes the
service through the synchronous port. Simulated fixes from the simulation port
then make the time service's zone file name the zone they lie in; the zone
handed over last is the daemon cache's "PreviousTimeZone" after a clean
shutdown and is loaded by the next start.
"""
import os
import plistlib
import sqlite3
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import NOTIFY_TOOL, Daemon, reap  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

SIMULATION = "com.zarvo.geofixd.simulation"
AUTHORIZE = "com.zarvo.geofixd.authorizeapplications"
ZONE_FILE = "Library/Preferences/com.zarvo.timeservice.zone.plist"
SUPPORT = "System/Library/Frameworks/Geofixer.framework/Support"
BUNDLE = "System/Library/LocationBundles/TimeZone.bundle"
ZONES = [("Europe/Paris", 40.0, 0.0, 50.0, 10.0), ("Europe/Berlin", 40.0, 10.0, 50.0, 20.0)]
IN_A = (45.0, 5.0)
IN_B = (45.0, 15.0)


def build_zones(path):
    db = sqlite3.connect(path)
    db.executescript(
        "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, MinimumLongitude, "
        "MaximumLongitude);"
        "CREATE TABLE Names(ZoneName TEXT, Latitude REAL, Longitude REAL);"
        "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);")
    for zone_id, (name, south, west, north, east) in enumerate(ZONES, start=1):
        ring = [(south, west), (south, east), (north, east), (north, west), (south, west)]
        for point_id, (lat, lon) in enumerate(ring):
            db.execute("INSERT INTO Points VALUES(?, ?, ?, ?)", (zone_id, point_id, lat, lon))
        db.execute("INSERT INTO Names(ROWID, ZoneName, Latitude, Longitude) VALUES(?, ?, ?, ?)",
                   (zone_id, name, (south + north) / 2, (west + east) / 2))
        db.execute("INSERT INTO BoundingBoxes VALUES(?, ?, ?, ?, ?)", (zone_id, south, north, west, east))
    db.commit()
    db.close()


class TimeZoneManagerTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "LogFileFlush": True,
                              "GXTimeZoneManager.StartDelay": 1.0})
        self.addCleanup(self.daemon.remove)
        root = self.daemon.root
        os.makedirs(os.path.join(root, SUPPORT))
        build_zones(os.path.join(root, SUPPORT, "timezone.db"))
        self.bundle = os.path.join(root, BUNDLE)
        os.makedirs(self.bundle)
        with open(os.path.join(self.bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"GXSystemService": True}, f)
        os.makedirs(os.path.dirname(os.path.join(root, ZONE_FILE)), exist_ok=True)
        with open(os.path.join(root, ZONE_FILE), "wb") as f:
            plistlib.dump({"LocationTimeZoneMode": 2}, f, fmt=plistlib.FMT_BINARY)
        grant(root, SIMULATION, AUTHORIZE)

    def start(self):
        process = self.daemon.start()
        self.addCleanup(reap, process)
        self.daemon.wait_started(process)
        return process

    def port(self, name):
        client = gxports.PortClient(self.daemon.root, name)
        self.addCleanup(client.close)
        return client

    def zone_state(self):
        try:
            with open(os.path.join(self.daemon.root, ZONE_FILE), "rb") as f:
                return plistlib.load(f)
        except (OSError, plistlib.InvalidFileException):
            return {}

    def log_has(self, text):
        path = os.path.join(self.daemon.cache_dir, "geofixd.log")
        if not os.path.exists(path):
            return False
        with open(path, encoding="utf-8", errors="replace") as f:
            return any(text in line for line in f)

    def simulate(self, sim, place):
        self.assertEqual(sim.call(gxports.SIM_STOP_LOCATIONS).code, 0)
        self.assertEqual(sim.call(gxports.SIM_CLEAR_LOCATIONS).code, 0)
        self.assertEqual(sim.sim_append(gxports.SIM_APPEND_LOCATIONS, [gxports.location_object(*place)]).code, 0)
        self.assertEqual(sim.sim_set_value(gxports.SIM_SET_INTERVAL, 1.0).code, 0)
        self.assertEqual(sim.call(gxports.SIM_START_LOCATIONS).code, 0)

    def test_fixes_name_their_zone_and_the_last_one_survives_a_restart(self):
        process = self.start()
        sim = self.port(SIMULATION)
        self.simulate(sim, IN_A)
        sync = self.port(gxports.SYNCHRONOUS)
        self.assertEqual(sync.set_authorization_status_by_type("", self.bundle, 3).code, 0)
        self.assertTrue(eventually(lambda: self.log_has("Automatic time zone starting in active mode")))
        self.assertTrue(eventually(lambda: self.zone_state().get("LocationTimeZone") == "Europe/Paris", 120),
                        self.zone_state())
        self.assertTrue(self.zone_state()["LocationSourceAvailable"])

        # Well inside B; an explicit check asks for a fix at once.
        self.simulate(sim, IN_B)
        # A check that came before the simulated move took effect is answered
        # by a fix in A: ask again, now and then, until one in B is.
        asked = [0.0]

        def in_berlin():
            if self.zone_state().get("LocationTimeZone") == "Europe/Berlin":
                return True
            if time.monotonic() - asked[0] > 2:
                asked[0] = time.monotonic()
                subprocess.run([NOTIFY_TOOL, "post", "AutomaticTimeZoneUpdateNeeded"], env=self.daemon.env, check=True)
            return False
        self.assertTrue(eventually(in_berlin, 120), self.zone_state())
        self.assertEqual(sim.call(gxports.SIM_STOP_LOCATIONS).code, 0)

        process.terminate()
        self.assertEqual(process.wait(timeout=60), 1)  # the status of a clean shutdown on a signal
        self.assertEqual(self.daemon.cache().get("PreviousTimeZone"), "Europe/Berlin")
        self.start()
        self.assertTrue(eventually(lambda: self.log_has("Loaded previous time zone Europe/Berlin")))


if __name__ == "__main__":
    unittest.main()
