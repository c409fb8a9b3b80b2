"""Region monitoring of the built geofixd, end to end: a client registers a
circular fence over the channel (tests/gxclient.py), the simulation port
(tests/gxports.py) replays satellite fixes through it, and the client hears
its entry and exit with the fix that decided each; refusals, region states
and the store ("consolidated.db", read with sqlite3 as a peer would).

Each test starts geofixd on its own temporary root with "FenceStartDelay" 1;
this process is granted pre-authorization (AllowedAlways) and the
simulation entitlement.
"""
import math
import os
import socket
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

SIMULATION = "com.zarvo.geofixd.simulation"
AUTHORIZE = "com.zarvo.geofixd.authorizeapplications"
PREAUTHORIZED = "com.zarvo.geofixd.preauthorized"
CENTRE = (37.3318, -122.0312)
RADIUS = 200.0
STEP = 50.0  # metres between replayed fixes
METRES_PER_DEGREE = 6371000.0 * math.pi / 180.0
SETUP = "kGXConnectionMessageRegionMonitoringSetupCompleted"
ERROR = "kGXConnectionMessageRegionMonitoringError"
EVENT = gxclient.REGION_MONITORING_MESSAGE
STATE = gxclient.REGION_STATE_MESSAGE
CREATE_FENCES = ("CREATE TABLE Fences (BundleId TEXT, Name TEXT, Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, "
                 "Distance FLOAT, DesiredAccuracy FLOAT, SetupComplete INTEGER, LastStatus INTEGER, "
                 "MonitorFlags INTEGER, OnBehalfBundleId TEXT, ReferenceFrame INTEGER, "
                 "PRIMARY KEY (BundleId, Name, OnBehalfBundleId))")


def north(metres):
    return CENTRE[0] + metres / METRES_PER_DEGREE


class RegionDaemon(unittest.TestCase):
    PREFS = {}

    def setUp(self):
        prefs = {"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "FenceStartDelay": 1}
        prefs.update(self.PREFS)
        self.daemon = Daemon(prefs)
        self.process = None
        grant(self.daemon.root, SIMULATION, PREAUTHORIZED, AUTHORIZE)
        self.start()

    def tearDown(self):
        reap(self.process)
        self.daemon.remove()

    def start(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        channel = os.path.join(self.daemon.run_dir, gxclient.SERVICE)
        self.assertTrue(eventually(lambda: os.path.exists(channel)), "no channel socket")

    def restart(self):
        self.process.terminate()
        self.process.wait(timeout=60)
        self.process.stderr.close()
        self.start()

    def count(self, text):
        return sum(1 for t in self.daemon.texts() if text in t)

    def wait_log(self, text, timeout=60):
        self.assertTrue(eventually(lambda: self.count(text) > 0, timeout), "no log record containing %r" % text)

    def client(self):
        client = gxclient.GXClient(self.daemon.root, timeout=60)
        self.addCleanup(client.close)
        client.register()
        client.wait_for(gxclient.STATUS_MESSAGE, timeout=60)
        return client

    def next_region_message(self, client, timeout=60):
        """The next region message (setup, error, event or state) and its payload."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "no region message")
            name, payload = client.recv(timeout=left)
            if name in (SETUP, ERROR, EVENT, STATE):
                return name, payload

    def register_fence(self, client, name, latitude=CENTRE[0], longitude=CENTRE[1], radius=RADIUS):
        client.monitor_circular_region(name, latitude, longitude, radius)
        got, payload = self.next_region_message(client)
        self.assertEqual(payload["kGXConnectionMessageNameKey"], name)
        return got, payload

    def request_state(self, client, identifier):
        client.send(STATE, {"kGXConnectionMessageRegionTypeKey": gxclient.REGION_CIRCULAR,
                            "kGXConnectionMessageNameKey": identifier, "kGXConnectionMessageOnBehalfOfKey": "",
                            "kGXConnectionMessageNotifyOnEntryKey": True, "kGXConnectionMessageNotifyOnExitKey": True,
                            "kGXConnectionMessageConservativeEntry": False,
                            "kGXConnectionMessageLatitudeKey": CENTRE[0],
                            "kGXConnectionMessageLongitudeKey": CENTRE[1],
                            "kGXConnectionMessageRadiusKey": RADIUS,
                            "kGXConnectionMessageDesiredAccuracyKey": 100.0,
                            "kGXConnectionMessageReferenceFrameKey": 1})

    def database(self):
        return sqlite3.connect(os.path.join(self.daemon.cache_dir, "consolidated.db"))


class EndToEndTest(RegionDaemon):
    def test_entry_and_exit_come_with_the_fixes_that_decided_them(self):
        fences = self.client()
        got, _ = self.register_fence(fences, "home")
        self.assertEqual(got, SETUP)
        self.wait_log("Fence: Starting fence monitoring")
        watcher = self.client()  # keeps the location controller running: the monitor only watches
        watcher.subscribe_location(desired_accuracy=-1)

        offsets = [-600.0 + STEP * i for i in range(25)]  # -600 m .. +600 m through the centre
        path = os.path.join(self.daemon.root, "walk.plist")
        with open(path, "wb") as f:
            f.write(gxports.scenario_file([gxports.location_object(north(m), CENTRE[1], 5.0) for m in offsets],
                                          LocationInterval=1.0))
        with gxports.PortClient(self.daemon.root, SIMULATION) as sim:
            self.assertEqual(sim.sim_set_scenario(path).code, 0)
            self.assertEqual(sim.call(gxports.SIM_START_LOCATIONS).code, 0)

        events = []
        while len(events) < 2:
            name, payload = self.next_region_message(fences, timeout=120)
            if name != EVENT:
                continue
            location = payload["kGXConnectionMessageLocationKey"]
            fix = gxclient.decode_locations(location["Locations"], location["LocationCount"])[0]
            events.append((payload["kGXConnectionMessageEventKey"], fix))
        # The first status, Outside, is never delivered: the first event is the entry.
        self.assertEqual([e for e, _ in events], [0, 1])
        entry, exit_ = events[0][1], events[1][1]
        # Each is a fix the location controller published (the watcher got it too), of the replay's kind.
        published = set()
        while True:
            try:
                message = watcher.recv(timeout=1)
            except socket.timeout:
                break
            if message and message[0] == gxclient.LOCATION_MESSAGE:
                for fix in gxclient.decode_locations(message[1]["Locations"], message[1]["LocationCount"]):
                    published.add(fix["timestamp"])
        distance = lambda fix: (fix["latitude"] - CENTRE[0]) * METRES_PER_DEGREE
        for fix in (entry, exit_):
            self.assertIn(fix["timestamp"], published)
            self.assertEqual((fix["type"], fix["horizontalAccuracy"]), (1, 5.0))
        # The decision on a satellite fix with the Wi-Fi radio powered: its accuracy counts as 65 m; an Outside
        # fence enters when the distance less half of that is below the radius, an Inside one exits when the
        # distance less 1.2 times it is beyond the radius grown by 30 m.
        accuracy = 65.0
        self.assertLess(distance(entry), 0)  # on the way in
        self.assertLess(abs(distance(entry)) - 0.5 * accuracy, RADIUS)
        self.assertGreater(distance(exit_) - 1.2 * accuracy, RADIUS + 30.0)
        self.assertLess(entry["timestamp"], exit_["timestamp"])

        fences.send(STATE, {"kGXConnectionMessageRegionTypeKey": gxclient.REGION_CIRCULAR,
                            "kGXConnectionMessageNameKey": "home",
                            "kGXConnectionMessageOnBehalfOfKey": "",
                            "kGXConnectionMessageNotifyOnEntryKey": True, "kGXConnectionMessageNotifyOnExitKey": True,
                            "kGXConnectionMessageConservativeEntry": False,
                            "kGXConnectionMessageLatitudeKey": CENTRE[0],
                            "kGXConnectionMessageLongitudeKey": CENTRE[1],
                            "kGXConnectionMessageRadiusKey": RADIUS,
                            "kGXConnectionMessageDesiredAccuracyKey": 100.0,
                            "kGXConnectionMessageReferenceFrameKey": 1})
        name, payload = self.next_region_message(fences)
        self.assertEqual(name, STATE)
        self.assertEqual(payload["kGXConnectionMessageStatusKey"], 2)  # outside


class RefusalsTest(RegionDaemon):
    def test_refusals_answer_error_five_with_their_records(self):
        client = self.client()
        for i in range(20):
            got, _ = self.register_fence(client, "f%d" % i, longitude=CENTRE[1] + i * 0.01)
            self.assertEqual(got, SETUP, i)
        cases = (("f20", CENTRE[0], "too many fences"),
                 ("f1", 90.5, "because coordinate is invalid"))
        for name, latitude, record in cases:
            got, payload = self.register_fence(client, name, latitude=latitude)
            self.assertEqual((got, payload["kGXConnectionMessageErrorKey"]), (ERROR, 5), name)
            self.wait_log(record)
        got, payload = self.register_fence(client, "f2", radius=3000000.0)
        self.assertEqual((got, payload["kGXConnectionMessageErrorKey"]), (ERROR, 5))
        self.wait_log("suggesting, 2128000.0")
        got, _ = self.register_fence(client, "f3", radius=300.0)
        self.assertEqual(got, SETUP)
        with self.database() as db:
            self.assertEqual(db.execute("SELECT COUNT(*) FROM Fences").fetchone()[0], 20)
            self.assertEqual(db.execute("SELECT Latitude FROM Fences WHERE Name='f1'").fetchone()[0], CENTRE[0])
            self.assertEqual(db.execute("SELECT Distance FROM Fences WHERE Name='f2'").fetchone()[0], RADIUS)

    def test_region_state_of_an_unknown_fence_is_error_five(self):
        client = self.client()
        self.request_state(client, "nowhere")
        name, payload = self.next_region_message(client)
        self.assertEqual((name, payload["kGXConnectionMessageErrorKey"]), (ERROR, 5))

class BeforeTheStartTest(RegionDaemon):
    PREFS = {"FenceStartDelay": 3600}

    def test_region_state_before_the_start_is_error_five(self):
        client = self.client()
        got, _ = self.register_fence(client, "home")
        self.assertEqual(got, SETUP)
        self.request_state(client, "home")
        name, payload = self.next_region_message(client)
        self.assertEqual((name, payload["kGXConnectionMessageErrorKey"]), (ERROR, 5))
        self.wait_log("Fence: requestRegionState, fence, ")
        self.wait_log("(3600.00 seconds away)")


class StoreTest(RegionDaemon):
    def test_schema_rows_and_restart(self):
        client = self.client()
        got, _ = self.register_fence(client, "small", radius=10.0)
        self.assertEqual(got, SETUP)
        with self.database() as db:
            schema = db.execute("SELECT sql FROM sqlite_master WHERE name='Fences'").fetchone()[0]
            self.assertEqual(schema, CREATE_FENCES)
            row = db.execute("SELECT Distance, LastStatus, typeof(LastStatus), SetupComplete, typeof(SetupComplete), "
                             "OnBehalfBundleId FROM Fences WHERE Name='small'").fetchone()
        self.assertEqual(row, (10.0, -1, "integer", -1, "integer", ""))
        self.assertEqual(os.stat(os.path.join(self.daemon.cache_dir, "consolidated.db")).st_mode & 0o777, 0o600)
        self.restart()
        with self.database() as db:
            self.assertEqual(db.execute("SELECT Name FROM Fences").fetchall(), [("small",)])

    def test_location_services_off_resets_every_row(self):
        client = self.client()
        for name in ("a", "b"):
            got, _ = self.register_fence(client, name)
            self.assertEqual(got, SETUP)
        rows = lambda: self.database().execute("SELECT Name, LastStatus, SetupComplete FROM Fences "
                                               "ORDER BY Name").fetchall()
        with gxports.PortClient(self.daemon.root) as port:
            self.assertEqual(rows(), [("a", -1, -1), ("b", -1, -1)])
            self.assertEqual(port.set_location_services_enabled(False).code, 0)
            self.assertTrue(eventually(lambda: rows() == [("a", -1, 0), ("b", -1, 0)]), rows())


if __name__ == "__main__":
    unittest.main()
