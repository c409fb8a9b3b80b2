"""Fixes from downloaded Wi-Fi tiles, end to end: the built geofixd replays a
Wi-Fi recording from gx-radio-world and asks the loopback location server
(HTTPS, the test's own certificate authority) about the scan. The server
knows only a few of the access points; its answer gives the first Wi-Fi fix,
which the tiles manager takes as its hint and downloads the Wi-Fi tiles
around from the same server, which serves the generator's tiles
gzip-compressed under the tile server's paths. Each tile is stored as one
"WifiTileHeader" row and one "wifi_tile_..." table and its file is gone.
With the server stopped, the next fixes place the access points the server
never answered from the tiles, at their sub-cell centres with the accuracy
and reach of their codes, and the fix is the centroid tests/wifi_centroid.py
computes from those positions.

The daemon and the server run in a network namespace of the test's own
(tests/netns_harness.py); without root or iproute2 the test skips.
"""
import glob
import json
import os
import plistlib
import shutil
import sqlite3
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cell_location_test  # noqa: E402
import gxclient  # noqa: E402
from netns_harness import LocationServer, NetworkNamespace, SOURCE  # noqa: E402
from tile_download_test import make_certificates  # noqa: E402
from waiting import eventually  # noqa: E402
import wifi_centroid  # noqa: E402
import wifi_location_test as wifi  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "tools", "gx-radio-world"))
import gx_tile_files  # noqa: E402

# The server answers this many of the first scan's strongest access points.
ANSWERED = 6
# The Wi-Fi set's rings of neighbours around the hint's tile, and its tile size.
RINGS = 3
SPAN = 500
K = 1.0 / 4096


def tile_of(lat, lon):
    return int((lat + 90) * 10000) // SPAN * SPAN, int((lon + 180) * 10000) // SPAN * SPAN


def server_path(y, x):
    return "/%d/%d/%07d_%07d" % (y // 10000, x // 10000, y, x)


def tile_rows(folder):
    """The access points of every tile under `folder`, as the daemon places them: {mac: row}, and the tiles' (y, x)."""
    rows, tiles = {}, set()
    for path in glob.glob(os.path.join(folder, "*", "*", "*")):
        with open(path, "rb") as f:
            tile = gx_tile_files.read_wifi_tile(f.read())
        h = tile["header"]
        tiles.add((h["y"], h["x"]))
        for mac, (iy, ix, uncertainty, reach) in tile["aps"]:
            rows[":".join("%02x" % b for b in mac)] = {
                "lat": (h["corner_lat"] + (iy * K) * h["delta_lat"]) + (h["delta_lat"] * K) * 0.5,
                "lon": (h["corner_lon"] + (ix * K) * h["delta_lon"]) + (h["delta_lon"] * K) * 0.5,
                "acc": 40 * 1.1438 ** min(uncertainty, 15), "reach": int(150 * 1.225 ** min(reach, 15)),
                "score": 64, "alt": h["altitude"], "vacc": abs(h["max_altitude"] - h["min_altitude"])}
    return rows, tiles


class WifiTilesLocationTest(unittest.TestCase):
    def setUp(self):
        self.netns = NetworkNamespace("gxwtile")
        if not self.netns.ok:
            self.netns.remove()
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(self.netns.remove)
        self.folder = tempfile.mkdtemp(prefix="gx_wtile_")
        self.addCleanup(shutil.rmtree, self.folder, True)

    world = wifi.WifiLocationTest.world
    replaying_daemon = wifi.WifiLocationTest.replaying_daemon
    subscribed_client = wifi.WifiLocationTest.subscribed_client

    def provider_line(self, daemon, fix):
        prefix = "Type,WiFi,Pos,1,%+.10f,%+.10f,Accuracy," % (fix[0], fix[1])
        lines = lambda: cell_location_test.CellLocationTest.lines(self, daemon, "LOCATION")  # noqa: E731
        return eventually(lambda: any(line.startswith(prefix) for line in lines()), timeout=120), lines

    def expected(self, scan, rows):
        aps = [wifi_centroid.AccessPoint(lat=r["lat"], lon=r["lon"], accuracy=r["acc"], reach=r["reach"],
                                         rssi=n["RSSI"], score=r["score"], altitude=r.get("alt", 0.0),
                                         vertical_accuracy=r.get("vacc", -1.0))
               for n, r in ((n, rows.get(n["BSSID"].lower())) for n in scan) if r is not None]
        return wifi_centroid.provider_fix(aps)

    def scene(self, with_tile_server):
        """The world, its server (answering the strongest few) and a started daemon with a subscribed client, its
        tile server URL the server's only when `with_tile_server`. Returns the pieces the tests look at."""
        ca, cert, key = make_certificates(self.folder)
        tiles = os.path.join(self.folder, "tiles")
        paths = self.world("server", "recording", **{"wifi-tiles": tiles})
        with open(paths["server"]) as f:
            data = json.load(f)
        with open(paths["recording"], "rb") as f:
            scan = [n for n in plistlib.load(f)["Scans"][0]["Networks"] if n["CHANNEL"] in wifi.STAGE1_CHANNELS]
        strongest = sorted(scan, key=lambda n: -n["RSSI"])
        answered = {n["BSSID"].lower() for n in strongest[:ANSWERED]}
        data["omit"] = sorted(mac for mac in data["aps"] if mac not in answered)
        server = LocationServer(self.netns, self.folder, data, tls=(cert, key), tiles=tiles)
        self.addCleanup(server.stop)
        rows, stored = tile_rows(tiles)
        self.assertTrue(set(n["BSSID"].lower() for n in scan) <= set(rows), "the tiles hold every access point")

        settings = {"ZarvoLocationServer": server.url, "fWifiScanForcedInterval": 2.0}
        if with_tile_server:
            settings["WifiTilesServerUrl"] = server.tiles_url
        daemon = self.replaying_daemon(paths["recording"], settings)
        anchors = os.path.join(daemon.root, "etc", "ssl", "anchors.pem")
        os.makedirs(os.path.dirname(anchors), exist_ok=True)
        shutil.copyfile(ca, anchors)
        client = self.subscribed_client(daemon)
        return data, scan, answered, server, rows, stored, daemon, client

    def test_the_first_fix_downloads_the_tiles_around_it_and_the_next_fixes_come_from_them(self):
        data, scan, answered, server, rows, stored, daemon, client = self.scene(True)

        # The first fix: the server's answer for the few it knows.
        fix = wifi.first_wifi_fix(client)
        self.assertIsNotNone(fix, "no WiFi fix")
        first = self.expected(scan, wifi.server_rows(data, answered))
        self.assertAlmostEqual(fix["latitude"], first[0], delta=1e-9)
        self.assertAlmostEqual(fix["longitude"], first[1], delta=1e-9)

        # The tiles around it are asked for under the tile server's paths.
        y, x = tile_of(fix["latitude"], fix["longitude"])
        around = {"/tiles" + server_path(y + dy * SPAN, x + dx * SPAN) + ".gz"
                  for dy in range(-RINGS, RINGS + 1) for dx in range(-RINGS, RINGS + 1)}
        asked = lambda: {r["path"] for r in server.accessed() if r["method"] == "GET"}  # noqa: E731
        self.assertTrue(eventually(lambda: around <= asked(), timeout=120), sorted(around - asked()))
        served = {r["path"] for r in server.accessed() if r["method"] == "GET" and r["status"] == 200}
        self.assertEqual(served, {"/tiles" + server_path(*t) + ".gz" for t in stored})

        # Each served tile lands in the tables and its file goes.
        database = os.path.join(daemon.cache_dir, "cache_encryptedB.db")

        def tables():
            if not os.path.exists(database):
                return [], set()
            # The path escaped: a root may hold "?", "#" or "%", or start with two slashes.
            db = sqlite3.connect("file://%s?mode=ro" % urllib.parse.quote(os.fsencode(database)), uri=True, timeout=30)
            try:
                headers = sorted(db.execute("SELECT TileY, TileX FROM WifiTileHeader"))
                names = {n for (n,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
                return headers, names
            except sqlite3.OperationalError:
                return [], set()
            finally:
                db.close()
        # One header row per tile.
        self.assertTrue(eventually(lambda: tables()[0] == sorted(stored), timeout=120), tables()[0])
        self.assertTrue({"wifi_tile_%07d_%07d" % t for t in stored} <= tables()[1], tables()[1])
        folder = glob.glob(os.path.join(daemon.root, "**", "tiles"), recursive=True)
        self.assertTrue(folder)
        self.assertTrue(eventually(lambda: os.listdir(folder[0]) == []), os.listdir(folder[0]))

        # Without the server the next fixes come from the tiles: the answered
        # access points keep the server's places, the others are read from tiles.
        server.stop()
        mixed = {mac: row for mac, row in rows.items() if mac not in answered}
        mixed.update(wifi.server_rows(data, answered))
        lat, lon, accuracy, confidence = self.expected(scan, mixed)
        self.assertGreater(wifi.distance(first[0], first[1], lat, lon), 0.6, "the tiles move the fix")
        found, lines = self.provider_line(daemon, (lat, lon))
        self.assertTrue(found, lines()[-5:])
        fields = next(line for line in lines() if line.startswith("Type,WiFi,Pos,1,%+.10f,%+.10f," % (lat, lon)))
        fields = fields.split(",")
        self.assertAlmostEqual(float(fields[fields.index("Accuracy") + 1]), accuracy, delta=0.0015)
        self.assertEqual(int(fields[fields.index("Confidence") + 1]), confidence)
        with open(os.path.join(daemon.cache_dir, "geofixd.log"), encoding="utf-8", errors="replace") as f:
            self.assertIn('"_msg":"Mac address location found in tile."', f.read())

        deadline = time.monotonic() + 180
        got = None
        while got is None and time.monotonic() < deadline:
            payload, _ = client.wait_for(wifi.LOCATION, timeout=120)
            for f in gxclient.decode_locations(payload["Locations"], payload["LocationCount"]):
                # The controller's filter moves the client's fix onto it (the
                # server's fix lies about a metre away).
                if f["type"] == wifi.WIFI and wifi.distance(f["latitude"], f["longitude"], lat, lon) < 0.3:
                    got = f
        self.assertIsNotNone(got, "the client's fixes reach the fix from the tiles")
        self.assertAlmostEqual(got["horizontalAccuracy"], wifi_centroid.delivered_accuracy(accuracy), places=6)

    def test_the_default_without_a_tile_server_downloads_nothing(self):
        data, scan, answered, server, rows, stored, daemon, client = self.scene(False)
        self.assertIsNotNone(wifi.first_wifi_fix(client), "no WiFi fix")

        # The fix reaches the tiles manager, which lists the tiles around it
        # and finds no server to ask.
        def logged(text):
            with open(os.path.join(daemon.cache_dir, "geofixd.log"), encoding="utf-8", errors="replace") as f:
                return text in f.read()
        self.assertTrue(eventually(lambda: logged('"_msg":"Predownloading tiles.","tileSet":"wifi"'), timeout=120))
        self.assertTrue(eventually(lambda: logged("TILE: checkDownloadSchedule, kNotificationNoActiveDownloads"),
                                   timeout=120))
        self.assertEqual([r for r in server.accessed() if r["method"] == "GET"], [])
        # The listed tiles that could not start leave nothing in the set's
        # folder (a later check may hold one for the moment of its attempt).
        folder = glob.glob(os.path.join(daemon.root, "**", "tiles"), recursive=True)
        self.assertTrue(folder)
        self.assertTrue(eventually(lambda: os.listdir(folder[0]) == []), os.listdir(folder[0]))


if __name__ == "__main__":
    unittest.main()
