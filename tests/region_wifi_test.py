"""A region entry decided by Wi-Fi alone, end to end: the loopback location
server knows the access points around a 150 m fence (as a nearby answer);
a first location client gets a Wi-Fi fix outside the fence and leaves; the
fence client registers, the fence data download manager asks the server for
the data around the fence, the Wi-Fi chain programs the background scanner
with the fence's networks, the Wi-Fi recording's background observations
later show them and, with no satellite fix anywhere, the client receives the
entry (event 0) with a Wi-Fi fix.

The daemon and the server run in a network namespace of the test's own
(tests/netns_harness.py); without root or iproute2 the test skips.
"""
import json
import math
import os
import plistlib
import shutil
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

PREAUTHORIZED = "com.zarvo.geofixd.preauthorized"
AUTHORIZE = "com.zarvo.geofixd.authorizeapplications"
LOCATION = "kGXConnectionMessageLocation"
RECORDING = "/var/mobile/Library/geofixd/region-wifi.plist"
CENTRE = (37.3318, -122.0312)
RADIUS = 150.0
OUTSIDE_NORTH = 2000.0  # metres: where the first fix is
METRES_PER_DEGREE = 6371000.0 * math.pi / 180.0
WIFI = 4
ENTRY_AT = 90.0  # seconds of the recording: the fence's networks appear
EVENT = gxclient.REGION_MONITORING_MESSAGE


def mac(group, k):
    # The radio's own form of a MAC text: hexadecimal bytes without leading zeros.
    return "0:1b:%x:0:0:%x" % (group, k)


def place(north, east):
    return CENTRE[0] + north / METRES_PER_DEGREE, CENTRE[1] + east / (METRES_PER_DEGREE * math.cos(
        math.radians(CENTRE[0])))


def ring(group, north, count=24, spread=40.0):
    """Access points on a small grid around a point `north` metres from the centre."""
    aps = {}
    for k in range(count):
        lat, lon = place(north + (k % 6 - 2.5) * spread / 3, (k // 6 - 1.5) * spread / 3)
        aps[mac(group, k)] = {"lat": lat, "lon": lon, "acc": 30, "channel": (1, 6, 11)[k % 3], "score": 80,
                              "reach": 60, "infoMask": 0, "alt": 0, "vacc": 0}
    return aps


def networks(aps):
    return [{"BSSID": m, "SSID_STR": "net", "CHANNEL": e["channel"], "RSSI": -50 - k % 20, "AGE": 0}
            for k, (m, e) in enumerate(sorted(aps.items()))]


class RegionWifiTest(unittest.TestCase):
    def setUp(self):
        self.netns = NetworkNamespace("gxrwifi")
        if not self.netns.ok:
            self.netns.remove()
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(self.netns.remove)
        self.folder = tempfile.mkdtemp(prefix="gx_rwifi_")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_a_wifi_fix_from_downloaded_data_decides_the_entry(self):
        outside = ring(1, OUTSIDE_NORTH)
        fence = ring(2, 0.0)
        # The server locates the outside networks when asked; the fence's only as nearby data.
        server = LocationServer(self.netns, self.folder, {"aps": outside, "nearby": {"aps": fence}})
        self.addCleanup(server.stop)
        daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "FenceStartDelay": 1,
                         "WifiRecording": RECORDING, "ZarvoLocationServer": server.url,
                         "FenceEnableWifiTracking": True})
        self.addCleanup(daemon.remove)
        target = os.path.join(daemon.root, RECORDING.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            plistlib.dump({"Interface": "en0", "Power": True,
                           "Scans": [{"Time": 0, "Networks": networks(outside)},
                                     {"Time": ENTRY_AT, "Networks": networks(fence)}],
                           "BackgroundObservations": [{"Time": ENTRY_AT, "Networks": networks(fence)}]}, f)
        grant(daemon.root, PREAUTHORIZED, AUTHORIZE)

        first = start_subscribed_client(self, self.netns, daemon, cell_location_test.CellLocationTest.daemon_command())
        fix = None
        deadline = time.monotonic() + 60
        while fix is None and time.monotonic() < deadline:
            payload, _ = first.wait_for(LOCATION, timeout=60)
            fix = next((f for f in gxclient.decode_locations(payload["Locations"], payload["LocationCount"])
                        if f["type"] == WIFI), None)
        self.assertIsNotNone(fix, "no Wi-Fi fix outside")
        self.assertGreater((fix["latitude"] - CENTRE[0]) * METRES_PER_DEGREE, 1000.0)
        first.close()

        fences = gxclient.GXClient(daemon.root, timeout=60)
        self.addCleanup(fences.close)
        fences.register()
        fences.wait_for(gxclient.STATUS_MESSAGE, timeout=60)
        fences.monitor_circular_region("home", CENTRE[0], CENTRE[1], RADIUS)

        entry = None
        deadline = time.monotonic() + 180
        while entry is None:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "no entry")
            name, payload = fences.recv(timeout=left)
            if name == EVENT and payload["kGXConnectionMessageEventKey"] == 0:
                location = payload["kGXConnectionMessageLocationKey"]
                entry = gxclient.decode_locations(location["Locations"], location["LocationCount"])[0]
        self.assertEqual(entry["type"], WIFI)
        self.assertLess(abs(entry["latitude"] - CENTRE[0]) * METRES_PER_DEGREE, RADIUS)
        # The server was asked for the data around the fence (a nearby request, type 3).
        with open(server.record) as f:
            types = [json.loads(line)["type"] for line in f]
        self.assertIn("3", types)
        texts = daemon.texts()
        self.assertTrue(any(t.startswith("Fence: networkQueryDone, tag,") and t.endswith("isSuccess, 1")
                            for t in texts), "no answer for the fence's group")
        self.assertTrue(any(t.startswith("Fence: Setting 24 background scan entry networks") for t in texts))
        # The background entry, then one trigger and one Wi-Fi location request (type 3) that decided it.
        entered = next(i for i, t in enumerate(texts) if t.startswith("Fence: Got WiFi kNotificationBackgroundEntry"))
        after = texts[entered:]
        self.assertEqual(sum(t.startswith("Sending kNotificationTriggerReceived") for t in after), 1)
        self.assertEqual(sum("requestLocationUpdate, newRequest, Request, type, 3 " in t for t in after), 1)


if __name__ == "__main__":
    unittest.main()
