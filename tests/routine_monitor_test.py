"""The routine monitor of the built geofixd and a routine daemon played by this test.

The "Routine" system service bundle is installed, so the daemon runs its
routine monitor and listens on "com.zarvo.geofixd.routine". The fake routine
daemon (FakeHabitd, standard library only) connects to that listener as this
Python process, whose entitlements are grants in <root>/etc/entitlements.plist:
without "com.zarvo.geofixd.routine", or with it false or not a boolean, the
daemon refuses it with an ERROR record; with it true it asks for locations
("startUpdatingLocation") and receives the daemon's fixes as
"didUpdateLocations:" (archived "GXLocation" objects).
"""
import os
import plistlib
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import SELF  # noqa: E402
from daemon_start_test import BINARY, Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

LISTENER = "com.zarvo.geofixd.routine"
ENTITLEMENT = "com.zarvo.geofixd.routine"
SIMULATION = "com.zarvo.geofixd.simulation"
PREAUTHORIZED = "com.zarvo.geofixd.preauthorized"
AUTHORIZE = "com.zarvo.geofixd.authorizeapplications"
BUNDLE = "System/Library/LocationBundles/Routine.bundle"
# The routine service's bystander subscription is the daemon's own location
# client on its own channel, which asks for fixes others cause.
SPECTATOR = "com.zarvo.geofixd.spectator"
REFUSED = "process is not entitled to use GXLocationManagerRoutine, pid, %d, executable, "
PLACE = (48.8584, 2.2945)


class FakeHabitd:
    """The routine daemon's end of the connection it opens to geofixd's routine listener."""

    def __init__(self, root, timeout=60.0):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(os.path.join(root, "run", LISTENER))
        self.serial = 0
        self.received = bytearray()

    def close(self):
        self.sock.close()

    def send(self, name):
        body = name.encode("utf-8")
        self.serial += 1
        self.sock.sendall(gxclient.HEADER.pack(gxclient.MAGIC, len(body), gxclient.MESSAGE, 0, len(body), self.serial)
                          + body)

    def _fill(self, n):
        while len(self.received) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                return False
            self.received += chunk
        return True

    def recv(self):
        """(name, info or None), or None once geofixd closed the connection."""
        if not self._fill(gxclient.HEADER.size):
            return None
        magic, body, _kind, flags, name_length, _serial = gxclient.HEADER.unpack_from(self.received)
        if magic != gxclient.MAGIC or name_length > body:
            raise AssertionError("bad frame header")
        if not self._fill(gxclient.HEADER.size + body):
            return None
        data = bytes(self.received[gxclient.HEADER.size:gxclient.HEADER.size + body])
        del self.received[:gxclient.HEADER.size + body]
        info = plistlib.loads(data[name_length:]) if flags & 1 else None
        return data[:name_length].decode("utf-8"), info

    def closed_by_peer(self):
        try:
            return self.recv() is None
        except (ConnectionResetError, BrokenPipeError):
            return True


def write_grants(root, entitlements):
    path = os.path.join(root, "etc", "entitlements.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        plistlib.dump({"Grants": [{"UID": os.getuid(), "Executable": SELF, "Entitlements": entitlements},
                                  {"UID": os.getuid(), "Executable": os.path.realpath(BINARY),
                                   "Entitlements": {SPECTATOR: True}}]}, f)
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


class RoutineMonitorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "LogFileFlush": True})
        bundle = os.path.join(cls.daemon.root, BUNDLE)
        os.makedirs(bundle)
        with open(os.path.join(bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"GXSystemService": True}, f)
        cls.bundle = bundle
        write_grants(cls.daemon.root, {AUTHORIZE: True})
        cls.process = cls.daemon.start()
        cls.daemon.wait_started(cls.process)
        listener = os.path.join(cls.daemon.run_dir, LISTENER)
        if not eventually(lambda: os.path.exists(listener)):
            raise AssertionError("no routine listener")

    @classmethod
    def tearDownClass(cls):
        reap(cls.process)
        cls.daemon.remove()

    def count(self, text):
        path = os.path.join(self.daemon.cache_dir, "geofixd.log")
        if not os.path.exists(path):
            return 0
        with open(path, encoding="utf-8", errors="replace") as f:
            return sum(1 for line in f if text in line)

    def habitd(self):
        fake = FakeHabitd(self.daemon.root)
        self.addCleanup(fake.close)
        return fake

    def test_a_peer_without_the_entitlement_set_true_is_refused(self):
        refused = REFUSED % os.getpid()
        for entitlements in ({AUTHORIZE: True}, {ENTITLEMENT: False}, {ENTITLEMENT: "yes"}, {ENTITLEMENT: 1}):
            write_grants(self.daemon.root, entitlements)
            before = self.count(refused)
            fake = self.habitd()
            try:
                fake.send("startUpdatingLocation")
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused before the message went out
            self.assertTrue(fake.closed_by_peer(), entitlements)
            self.assertTrue(eventually(lambda: self.count(refused) > before), entitlements)

    def test_the_routine_daemon_asks_for_locations_and_receives_the_fixes(self):
        write_grants(self.daemon.root, {ENTITLEMENT: True, SIMULATION: True, PREAUTHORIZED: True, AUTHORIZE: True})
        sync = gxports.PortClient(self.daemon.root, gxports.SYNCHRONOUS)
        self.addCleanup(sync.close)
        self.assertEqual(sync.set_authorization_status_by_type("", self.bundle, 3).code, 0)

        fake = self.habitd()
        fake.send("startUpdatingLocation")
        self.assertTrue(eventually(lambda: self.count("start updating location") > 0))
        # A client of the daemon makes it compute fixes; the routine monitor
        # sees them as a bystander.
        client = gxclient.GXClient(self.daemon.root, timeout=60)
        self.addCleanup(client.close)
        client.register()
        client.wait_for("kGXConnectionMessageAuthorizationStatus", timeout=60)
        client.subscribe_location(desired_accuracy=-1)
        sim = gxports.PortClient(self.daemon.root, SIMULATION)
        self.addCleanup(sim.close)
        self.assertEqual(sim.call(gxports.SIM_CLEAR_LOCATIONS).code, 0)
        self.assertEqual(sim.sim_append(gxports.SIM_APPEND_LOCATIONS, [gxports.location_object(*PLACE)]).code, 0)
        self.assertEqual(sim.sim_set_value(gxports.SIM_SET_INTERVAL, 1.0).code, 0)
        self.assertEqual(sim.call(gxports.SIM_START_LOCATIONS).code, 0)
        self.addCleanup(lambda: sim.call(gxports.SIM_STOP_LOCATIONS))

        deadline = time.monotonic() + 120
        while True:
            self.assertLess(time.monotonic(), deadline, "no didUpdateLocations: with the simulated place")
            message = fake.recv()
            self.assertIsNotNone(message, "geofixd closed the routine connection")
            name, info = message
            self.assertEqual(name, "didUpdateLocations:")
            locations = info["Locations"]
            self.assertTrue(locations)
            for location in locations:
                self.assertEqual(location["$class"], "GXLocation")
            if any(abs(l["latitude"] - PLACE[0]) < 1e-6 and abs(l["longitude"] - PLACE[1]) < 1e-6
                   for l in locations):
                break
        fake.send("stopUpdatingLocation")
        self.assertTrue(eventually(lambda: self.count("stop updating location") > 0))


if __name__ == "__main__":
    unittest.main()
