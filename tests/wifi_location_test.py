"""Wi-Fi fixes end to end: the built geofixd replays a Wi-Fi recording from
gx-radio-world (one scan of the world's access points at age 0), the loopback
location server answers from the same world, and a pre-authorized client
receives a fix of type WiFi through the channel, equal to the provider's
"LOCATION" line. The server is asked about 2.4 GHz access points only.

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
import shutil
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

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORLD = os.path.join(SOURCE, "tools", "gx-radio-world", "gx-radio-world")
PREAUTHORIZED = "com.zarvo.geofixd.preauthorized"
STATUS = "kGXConnectionMessageAuthorizationStatus"
LOCATION = "kGXConnectionMessageLocation"
WIFI = 4
SHIPPED_PLACE = (37.7793, -122.4193)
RECORDING = "/var/mobile/Library/geofixd/wifi-world.plist"


def distance(lat1, lon1, lat2, lon2):
    r = 6371000.0
    p1, p2 = math.radians(lat1), math.radians(lat2)
    a = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(math.radians(lon2 - lon1) / 2) ** 2
    return 2 * r * math.asin(math.sqrt(a))


class WifiLocationTest(unittest.TestCase):
    def setUp(self):
        self.netns = NetworkNamespace("gxwifi")
        if not self.netns.ok:
            self.netns.remove()
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(self.netns.remove)
        self.folder = tempfile.mkdtemp(prefix="gx_wifi_")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_recorded_scan_becomes_a_wifi_fix_after_the_server_answers(self):
        server_file = os.path.join(self.folder, "server.json")
        recording = os.path.join(self.folder, "wifi.plist")
        truth_file = os.path.join(self.folder, "truth.json")
        subprocess.run([sys.executable, WORLD, "--seed", "7", "--aps", "16", "--spread", "60", "--towers", "0",
                        "--server", server_file, "--recording", recording, "--truth", truth_file], check=True)
        with open(server_file) as f:
            data = json.load(f)
        with open(truth_file) as f:
            model = json.load(f)["model"]
        server = LocationServer(self.netns, self.folder, data)
        self.addCleanup(server.stop)
        daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                         "ZarvoLocationServer": server.url, "WifiRecording": RECORDING})
        self.addCleanup(daemon.remove)
        target = os.path.join(daemon.root, RECORDING.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(recording, target)
        grant(daemon.root, PREAUTHORIZED)
        client = start_subscribed_client(self, self.netns, daemon,
                                         cell_location_test.CellLocationTest.daemon_command())

        fix = None
        deadline = time.monotonic() + 120
        while fix is None and time.monotonic() < deadline:
            payload, _ = client.wait_for(LOCATION, timeout=120)
            for f in gxclient.decode_locations(payload["Locations"], payload["LocationCount"]):
                if f["type"] == WIFI:
                    fix = f
        self.assertIsNotNone(fix, "no WiFi fix")
        self.assertGreaterEqual(server.requests(), 1)
        self.assertGreaterEqual(fix["horizontalAccuracy"], 20.0)
        self.assertLess(distance(fix["latitude"], fix["longitude"], model["lat"], model["lon"]), 300.0)
        expected = "Type,WiFi,Pos,1,%+.10f,%+.10f," % (fix["latitude"], fix["longitude"])
        lines = lambda: cell_location_test.CellLocationTest.lines(self, daemon, "LOCATION")  # noqa: E731
        self.assertTrue(eventually(lambda: any(line.startswith(expected) for line in lines())), lines())
        # Only 2.4 GHz access points were asked about.
        with open(server.record) as f:
            asked = [json.loads(line) for line in f]
        text = json.dumps(asked)
        for mac, ap in data["aps"].items():
            if ap["channel"] > 14:
                self.assertNotIn(mac, text)

    def test_shipped_default_finds_its_place_by_wifi_from_the_factory_database(self):
        daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True})
        self.addCleanup(daemon.remove)
        subprocess.run([os.path.join(SOURCE, "scripts", "geofixd-support"), daemon.root], check=True)
        factory = os.path.join(daemon.root, "System/Library/Frameworks/Geofixer.framework/Support/factory.db")
        self.assertTrue(os.path.exists(factory))
        before = os.stat(factory).st_mtime_ns
        subprocess.run([os.path.join(SOURCE, "scripts", "geofixd-support"), daemon.root], check=True)
        self.assertEqual(os.stat(factory).st_mtime_ns, before, "an installed factory database is kept")
        grant(daemon.root, PREAUTHORIZED)
        client = start_subscribed_client(self, self.netns, daemon,
                                         cell_location_test.CellLocationTest.daemon_command())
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
