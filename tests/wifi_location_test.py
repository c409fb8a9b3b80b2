"""Wi-Fi fixes end to end: the built geofixd replays a Wi-Fi recording from
gx-radio-world (one scan of the world's access points at age 0), the loopback
location server answers from the same world, and a pre-authorized client
receives a fix of type WiFi through the channel, equal to the provider's
"LOCATION" line. The server is asked about 2.4 GHz access points only. The
same world's access points in a factory database give a fix with no server.
Both fixes are checked against the position tests/wifi_centroid.py computes
from the rows the daemon was given and the recorded scan.

The shipped default's road: the shipped Wi-Fi recording, the factory database
scripts/geofixd-support installs for it, no simulated location and no server:
the client's first fix is of type WiFi near the recording's place.

The daemon and the server run in a network namespace of the test's own
(tests/netns_harness.py), so reachability holds on any machine; without root
or iproute2 the test skips.
"""
import json
import math
import os
import plistlib
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cell_location_test  # noqa: E402
from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import Daemon  # noqa: E402
import gxclient  # noqa: E402
from netns_harness import LocationServer, NetworkNamespace, start_subscribed_client  # noqa: E402
from waiting import eventually  # noqa: E402
import wifi_centroid  # noqa: E402

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORLD = os.path.join(SOURCE, "tools", "gx-radio-world", "gx-radio-world")
PREAUTHORIZED = "com.zarvo.geofixd.preauthorized"
STATUS = "kGXConnectionMessageAuthorizationStatus"
LOCATION = "kGXConnectionMessageLocation"
WIFI = 4
SHIPPED_PLACE = (37.7793, -122.4193)
RECORDING = "/var/mobile/Library/geofixd/wifi-world.plist"
FACTORY = "System/Library/Frameworks/Geofixer.framework/Support/factory.db"
# Wide enough that the centroid's accuracy clears the provider's floor, and
# the first scan hears more than the 18 access points the centroid keeps.
WORLD_ARGS = ["--seed", "4", "--aps", "70", "--spread", "150", "--power", "-30", "--towers", "0"]
# The first stage of a location scan listens on these channels only.
STAGE1_CHANNELS = (1, 6, 11)


def distance(lat1, lon1, lat2, lon2):
    r = 6371000.0
    p1, p2 = math.radians(lat1), math.radians(lat2)
    a = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(math.radians(lon2 - lon1) / 2) ** 2
    return 2 * r * math.asin(math.sqrt(a))


def factory_rows(path):
    db = sqlite3.connect(path)
    try:
        rows = db.execute("SELECT MAC, Latitude, Longitude, HorizontalAccuracy, Score, Reach FROM WifiLocation")
        return {":".join("%02x" % (mac >> shift & 0xFF) for shift in range(40, -8, -8)):
                {"lat": lat, "lon": lon, "acc": acc, "score": score, "reach": reach}
                for mac, lat, lon, acc, score, reach in rows}
    finally:
        db.close()


def server_rows(data, macs):
    """What the server's answer gives the daemon for `macs`: whole 10^-8 degrees and metres."""
    return {mac: {"lat": int(e["lat"] * 1e8) / 1e8, "lon": int(e["lon"] * 1e8) / 1e8, "acc": int(e["acc"]),
                  "score": e["score"], "reach": e["reach"]}
            for mac, e in data["aps"].items() if mac in macs}


def first_wifi_fix(client):
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        payload, _ = client.wait_for(LOCATION, timeout=120)
        for f in gxclient.decode_locations(payload["Locations"], payload["LocationCount"]):
            if f["type"] == WIFI:
                return f
    return None


class WifiLocationTest(unittest.TestCase):
    def setUp(self):
        self.netns = NetworkNamespace("gxwifi")
        if not self.netns.ok:
            self.netns.remove()
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(self.netns.remove)
        self.folder = tempfile.mkdtemp(prefix="gx_wifi_")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def world(self, *outputs, **given):
        """Runs the world generator; each output goes to the test's folder, or to the path `given` for it."""
        paths = {name: os.path.join(self.folder, name) for name in outputs}
        paths.update(given)
        args = [sys.executable, WORLD] + WORLD_ARGS
        for name, path in paths.items():
            args += ["--" + name, path]
        subprocess.run(args, check=True)
        return paths

    def replaying_daemon(self, recording, settings):
        """A daemon root (not started) whose Wi-Fi radio replays `recording`."""
        daemon = Daemon(dict({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                              "WifiRecording": RECORDING}, **settings))
        self.addCleanup(daemon.remove)
        target = os.path.join(daemon.root, RECORDING.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(recording, target)
        return daemon

    def factory_daemon(self, recording, factory):
        """replaying_daemon with the factory database `factory` installed and no server."""
        daemon = self.replaying_daemon(recording, {})
        os.makedirs(os.path.dirname(os.path.join(daemon.root, FACTORY)), exist_ok=True)
        shutil.copy(factory, os.path.join(daemon.root, FACTORY))
        return daemon

    def subscribed_client(self, daemon):
        grant(daemon.root, PREAUTHORIZED)
        return start_subscribed_client(self, self.netns, daemon, cell_location_test.CellLocationTest.daemon_command())

    def assertComputedFix(self, fix, daemon, rows, recording):
        """The client's fix is the centroid of the recorded scan over the access points `rows` locates, with the
        provider's floor in its "LOCATION" line and the controller's filtered Wi-Fi floor in the fix."""
        with open(recording, "rb") as f:
            scan = plistlib.load(f)["Scans"][0]["Networks"]
        heard = [(n, rows.get(n["BSSID"].lower())) for n in scan if n["CHANNEL"] in STAGE1_CHANNELS]
        aps = [wifi_centroid.AccessPoint(lat=r["lat"], lon=r["lon"], accuracy=r["acc"], reach=r["reach"],
                                         rssi=n["RSSI"], score=r["score"])
               for n, r in heard if r is not None]
        self.assertGreater(len(aps), 18, "the world's first scan exercises the cut to the strongest 18")
        lat, lon, accuracy, confidence = wifi_centroid.provider_fix(aps)
        self.assertGreater(accuracy, 0, "the scan gives a position")
        self.assertAlmostEqual(fix["latitude"], lat, delta=1e-9)
        self.assertAlmostEqual(fix["longitude"], lon, delta=1e-9)
        self.assertAlmostEqual(fix["horizontalAccuracy"], wifi_centroid.delivered_accuracy(accuracy), places=6)
        prefix = "Type,WiFi,Pos,1,%+.10f,%+.10f,Accuracy," % (fix["latitude"], fix["longitude"])
        lines = lambda: cell_location_test.CellLocationTest.lines(self, daemon, "LOCATION")  # noqa: E731
        self.assertTrue(eventually(lambda: any(line.startswith(prefix) for line in lines())), lines())
        fields = next(line for line in lines() if line.startswith(prefix)).split(",")
        self.assertAlmostEqual(float(fields[fields.index("Accuracy") + 1]), accuracy, delta=0.0015)
        self.assertEqual(int(fields[fields.index("Confidence") + 1]), confidence)

    def test_recorded_scan_becomes_a_wifi_fix_after_the_server_answers(self):
        paths = self.world("server", "recording", "truth")
        with open(paths["server"]) as f:
            data = json.load(f)
        with open(paths["truth"]) as f:
            model = json.load(f)["model"]
        server = LocationServer(self.netns, self.folder, data)
        self.addCleanup(server.stop)
        daemon = self.replaying_daemon(paths["recording"], {"ZarvoLocationServer": server.url})
        client = self.subscribed_client(daemon)

        fix = first_wifi_fix(client)
        self.assertIsNotNone(fix, "no WiFi fix")
        self.assertGreaterEqual(server.requests(), 1)
        self.assertLess(distance(fix["latitude"], fix["longitude"], model["lat"], model["lon"]), 300.0)
        # Only 2.4 GHz access points were asked about, and the answer about them placed the fix.
        with open(server.record) as f:
            bodies = b"".join(bytes.fromhex(json.loads(line)["body"]) for line in f)
        asked = {mac for mac in data["aps"] if mac.encode() in bodies}
        self.assertTrue(asked)
        for mac in asked:
            self.assertLessEqual(data["aps"][mac]["channel"], 14, mac)
        self.assertComputedFix(fix, daemon, server_rows(data, asked), paths["recording"])

    def test_recorded_scan_becomes_the_computed_wifi_fix_from_a_factory_database(self):
        factory = os.path.join(self.folder, "factory.db")
        paths = self.world("recording", factory=factory)
        daemon = self.factory_daemon(paths["recording"], factory)
        client = self.subscribed_client(daemon)

        fix = first_wifi_fix(client)
        self.assertIsNotNone(fix, "no WiFi fix")
        self.assertComputedFix(fix, daemon, factory_rows(factory), paths["recording"])

    def test_a_device_attached_after_the_start_still_scans_after_a_manager_restart(self):
        """No device at the start; one attaches at 1 s and the manager restarts at 2 s, before any scan heard an
        access point: the fix comes from the scans after the restart."""
        factory = os.path.join(self.folder, "factory.db")
        paths = self.world("recording", "truth", factory=factory)
        with open(paths["recording"], "rb") as f:
            recording = plistlib.load(f)
        with open(paths["truth"]) as f:
            model = json.load(f)["model"]
        del recording["Interface"]
        recording["Events"] = [{"Time": 1.0, "Attached": "en1"}, {"Time": 2.0, "ManagerRestart": True}]
        recording["Scans"] = [{"Time": 0.0, "Error": 5, "Networks": []}, dict(recording["Scans"][0], Time=3.0)]
        with open(paths["recording"], "wb") as f:
            plistlib.dump(recording, f)
        daemon = self.factory_daemon(paths["recording"], factory)
        client = self.subscribed_client(daemon)

        fix = first_wifi_fix(client)
        self.assertIsNotNone(fix, "no WiFi fix")
        self.assertLess(distance(fix["latitude"], fix["longitude"], model["lat"], model["lon"]), 300.0)

    def test_shipped_default_finds_its_place_by_wifi_from_the_factory_database(self):
        daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True})
        self.addCleanup(daemon.remove)
        subprocess.run([os.path.join(SOURCE, "scripts", "geofixd-support"), daemon.root], check=True)
        factory = os.path.join(daemon.root, FACTORY)
        self.assertTrue(os.path.exists(factory))
        before = os.stat(factory).st_mtime_ns
        subprocess.run([os.path.join(SOURCE, "scripts", "geofixd-support"), daemon.root], check=True)
        self.assertEqual(os.stat(factory).st_mtime_ns, before, "an installed factory database is kept")
        client = self.subscribed_client(daemon)
        payload, _ = client.wait_for(LOCATION, timeout=120)
        fixes = gxclient.decode_locations(payload["Locations"], payload["LocationCount"])
        self.assertEqual([f["type"] for f in fixes], [WIFI], "the first fix is a Wi-Fi fix")
        fix = fixes[0]
        self.assertGreaterEqual(fix["horizontalAccuracy"], 20.0)
        self.assertLess(distance(fix["latitude"], fix["longitude"], *SHIPPED_PLACE), 100.0)
        self.assertTrue(gxclient.describe(LOCATION, payload)[0].endswith(" type=WiFi"))
        expected = "Type,WiFi,Pos,1,%+.10f,%+.10f," % (fix["latitude"], fix["longitude"])
        lines = lambda: cell_location_test.CellLocationTest.lines(self, daemon, "LOCATION")  # noqa: E731
        self.assertTrue(eventually(lambda: any(line.startswith(expected) for line in lines())), lines())


if __name__ == "__main__":
    unittest.main()
