"""The tiles server channel "com.zarvo.geofixd.GXTilesManagerClient" of the
built geofixd, spoken by a client written here from the channel's frame
layout (24-byte little-endian header, name, binary property list).

With the default settings there is no socket. With "EnableTilesManagerServer"
the daemon posts the channel's name, serves this process (its own uid), and
answers from the app tile the generator's writer puts under the root: refused
while "AppSavant" is not authorized, then (authorized through the daemon's
routine port, denied first) the internal state, a place's apps in a second message, errors
for "dataType.apps" and unknown types, and the availability notification to
the registered peer once a fix lands near a recommended app.
"""
import math
import os
import plistlib
import signal
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import Daemon, reap  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "gx-radio-world"))
import gx_tile_files  # noqa: E402

SERVICE = "com.zarvo.geofixd.GXTilesManagerClient"
MAGIC = 0x4D4E5847
HEADER = struct.Struct("<IIHHIQ")
MESSAGE, WANTS_REPLY, REPLY, ERROR_REPLY = 1, 2, 3, 4
CHANGED = "notification.app.availability.changed"
# The centre of the recommended app's sub-cell in the tile at (10, 20).
LATITUDE, LONGITUDE = 10.00125, 20.30025


class TilesClient:
    """One connection to the tiles server, framed by hand."""

    def __init__(self, root):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(60)
        self.sock.connect(os.path.join(root, "run", SERVICE))
        self.serial = 0
        self.pending = []

    def close(self):
        self.sock.close()

    def _exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise ConnectionError("closed")
            out += chunk
        return out

    def recv(self):
        magic, length, kind, flags, name_length, serial = HEADER.unpack(self._exact(HEADER.size))
        assert magic == MAGIC
        body = self._exact(length)
        name = body[:name_length].decode("utf-8")
        info = plistlib.loads(body[name_length:]) if flags & 1 else None
        return kind, serial, name, info

    def ask(self, **payload):
        """Sends a request wanting a reply; returns the reply's dictionary."""
        self.serial += 1
        info = plistlib.dumps(payload, fmt=plistlib.FMT_BINARY)
        body = b"request" + info
        self.sock.sendall(HEADER.pack(MAGIC, len(body), WANTS_REPLY, 1, len("request"), self.serial) + body)
        while True:
            kind, serial, name, info = self.recv()
            if kind in (REPLY, ERROR_REPLY) and serial == self.serial:
                return info if kind == REPLY else {"error": name}
            self.pending.append((name, info))

    def next_message(self):
        if self.pending:
            return self.pending.pop(0)
        kind, _, name, info = self.recv()
        assert kind == MESSAGE, kind
        return name, info


def query(client, lat=math.nan, lon=math.nan, **extra):
    return client.ask(requestType="requestType.query", dataType="dataType.apps_availability", lat=lat, lon=lon,
                      **extra)


class TilesServerTest(unittest.TestCase):
    def setUp(self):
        self.daemon = None
        self.process = None
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        reap(self.process)
        if self.daemon is not None:
            self.daemon.remove()

    def start(self, prefs):
        self.daemon = Daemon(dict({"AutoShutdownDelay": -1}, **prefs))
        return self.daemon

    def run_daemon(self):
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)

    def connect(self):
        c = TilesClient(self.daemon.root)
        self.clients.append(c)
        return c

    def test_default_has_no_socket(self):
        self.start({})
        self.run_daemon()
        self.assertFalse(os.path.exists(os.path.join(self.daemon.run_dir, SERVICE)))
        self.assertTrue(any("tiles server is disabled by default" in t for t in self.daemon.texts()))

    def test_replies_and_the_availability_notification(self):
        d = self.start({"EnableTilesManagerServer": True, "IsUseTileManager": True, "AppTilesActive": True,
                        "LocationServicesEnabledIn8_0": True,
                        "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                        "SimulatedLocationAccuracy": 5.0})
        apps = os.path.join(d.root, "tiles_app")
        os.makedirs(apps)
        # Entry 42 (age bits 0 to 2, a tourist app) at the place; 43 far off.
        tile = gx_tile_files.app_tile([(2, 600, 42, 25, 3, 4, 7, 1), (400, 100, 43, 5, 3, 4, 8, 0)], grid=(10, 10),
                                      sub_grid=1000,
                                      header={"y": 1000000, "x": 2000000, "corner": (10.0, 20.0), "delta": (0.5, 0.5)})
        with open(os.path.join(apps, "t00000001"), "wb") as f:
            f.write(tile)
        with open(d.prefs_path, "rb") as f:
            prefs = plistlib.load(f)
        prefs["AppTilesRootDirectory"] = apps
        with open(d.prefs_path, "wb") as f:
            plistlib.dump(prefs, f, fmt=plistlib.FMT_BINARY)
        bundle = os.path.join(d.root, "System/Library/LocationBundles/AppSavant.bundle")
        os.makedirs(bundle)
        with open(os.path.join(bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"GXSystemService": True}, f)
        # This process may set authorizations and is preauthorized as a client.
        registry = os.path.join(d.root, "etc", "entitlements.plist")
        os.makedirs(os.path.dirname(registry))
        with open(registry, "wb") as f:
            plistlib.dump({"Grants": [
                {"UID": os.getuid(), "Entitlements": {"com.zarvo.geofixd.authorizeapplications": True}},
                {"UID": os.getuid(), "Executable": os.path.realpath("/proc/self/exe"),
                 "Entitlements": {"com.zarvo.geofixd.preauthorized": True}}]}, f)
        os.chmod(registry, 0o644)

        self.run_daemon()
        self.assertTrue(os.path.exists(os.path.join(d.run_dir, "notify", SERVICE)))  # clients reconnect
        client = self.connect()
        # A system service is authorized while location services are on:
        # denied through the routine port, "AppSavant" takes registrations but
        # no queries.
        port = gxports.PortClient(d.root)
        self.addCleanup(port.close)
        self.assertEqual(port.set_authorization_status_by_type("", bundle, 2).code, 0)
        self.assertTrue(eventually(lambda: query(client)["rc"] == "rc.not_authorized"))
        self.assertEqual(client.ask(requestType="requestType.precache", lat=12.0, lon=20.0)["rc"], "rc.not_authorized")
        self.assertEqual(client.ask(requestType="requestType.register", notificationType=CHANGED)["rc"], "rc.ok")

        self.assertEqual(port.set_authorization_status_by_type("", bundle, 3).code, 0)
        self.assertTrue(eventually(lambda: query(client)["rc"] == "rc.ok"))
        state = query(client)
        self.assertEqual(state["details"], "Query internal state.")
        self.assertLess(state["hUnc"], 0)  # no fix examined yet
        self.assertEqual(state["dataType"], "dataType.apps_availability")

        reply = query(client, LATITUDE, LONGITUDE)
        self.assertEqual(reply["rc"], "rc.ok")
        self.assertEqual(reply["details"], "Query specified lat/lon.")
        self.assertEqual(reply["hUnc"], 40)  # no radius: the default
        name, found = client.next_message()
        self.assertEqual(name, SERVICE)
        self.assertEqual(found["details"], "Found 1 App(s),42,100,250,3,4")
        self.assertEqual(found["lat"], LATITUDE)

        self.assertEqual(client.ask(requestType="requestType.query", dataType="dataType.apps")["rc"], "rc.error")
        self.assertEqual(client.ask(requestType="requestType.other")["rc"], "rc.error")
        self.assertEqual(client.ask(requestType="requestType.precache", lat=95.0, lon=20.0)["rc"], "rc.error")
        self.assertEqual(client.ask(requestType="requestType.precache", lat=12.0, lon=20.0)["rc"], "rc.ok")
        self.assertEqual(client.ask(requestType="requestType.register", notificationType="other")["rc"], "rc.error")

        # A location client makes the controller publish the simulated fix at
        # the app: the availability changes and the registered peer hears it.
        located = gxclient.GXClient(d.root)
        try:
            located.register()
            located.subscribe_location(10)
            located.wait_for("kGXConnectionMessageLocation")
            name, notice = client.next_message()
            self.assertEqual(notice, {"notificationType": CHANGED})
        finally:
            located.close()
        state = query(client)
        self.assertAlmostEqual(state["lat"], LATITUDE, places=9)
        self.assertGreaterEqual(state["hUnc"], 0)
        self.assertEqual([state["availability.age%d" % i] for i in range(1, 5)], [True, True, True, False])

        # A clean shutdown closes the channel with the rest.
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=60), 1)  # the status of a shutdown by signal
        self.assertFalse(os.path.exists(os.path.join(d.run_dir, SERVICE)))
        self.assertFalse(any("Assert Failed" in t for t in d.texts()))
        with self.assertRaises((ConnectionError, OSError)):
            client.ask(requestType="requestType.query", dataType="dataType.apps_availability")


if __name__ == "__main__":
    unittest.main()
