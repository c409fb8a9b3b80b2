"""The signal environment of Wi-Fi fixes end to end: the built geofixd replays
a Wi-Fi recording from gx-radio-world with the world's factory database and
no grid in its cache; the first fix makes the signal environment provider ask
the loopback HTTPS file server (in a network namespace of the test's own, its
certificate the daemon's trust anchor) for "gxsef.bin.gz", a grid written by
the radio world's generator whose cells around the place hold 2 (urban). With
"IgnoreSignalEnvironment" the provider never starts.

The change through the daemon: with a grid already in the cache, the replayed
scan's Wi-Fi fix in a cell holding 2 makes the Wi-Fi location provider and the
location filter controller each log the change from 0 to 2; simulated scans
(the simulation port) of two more worlds then place fixes in a cell holding 0
and in one holding 3. The fix in the 0 cell reaches the provider between the
other two, so the consumers' next change, from 2 straight to 3, shows that it
published nothing.

Without root or iproute2 the tests skip.
"""
import gzip
import json
import math
import os
import plistlib
import re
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
import gxclient  # noqa: E402
import gxports  # noqa: E402
from netns_harness import LocationServer, NetworkNamespace, SOURCE, start_subscribed_client  # noqa: E402
from tile_download_test import make_certificates  # noqa: E402
from waiting import eventually  # noqa: E402
import wifi_location_test as wifi  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "tools", "gx-radio-world"))
import gx_tile_files  # noqa: E402

SIMULATION = "com.zarvo.geofixd.simulation"
# The two consumers of the provider, as their log records name them.
CONSUMERS = ("GXWifiLocationProvider::onSignalEnvironmentNotification",
             "GXLocationFilterController::onSignalEnvironmentNotification")
CHANGE = re.compile(r'Function,"([^"]*)",priorSignalEnvironment,(-?\d+),newSignalEnvironment,(-?\d+)$')
# Three worlds 0.35 degree of latitude apart, each with access points of its own: the replayed one in cells
# holding 2, the next in cells holding 0 (the grid's fill), the last in cells holding 3.
WORLDS = (("urban", 4, 0.0, 2), ("unknown", 5, 0.35, 0), ("dense", 6, 0.7, 3))
CELL = 0.05
NORMAL_SCAN = 12


def environment_changes(daemon):
    """The consumers' logged changes, in order: {consumer: [(prior, new), ...]}."""
    changes = {c: [] for c in CONSUMERS}
    path = os.path.join(daemon.cache_dir, "geofixd.log")
    if not os.path.exists(path):
        return changes
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = CHANGE.search(line.rstrip("\n"))
            if m:
                for c in CONSUMERS:
                    if c in m.group(1):
                        changes[c].append((int(m.group(2)), int(m.group(3))))
    return changes


def simulated_scan(recording):
    """The recording's first scan as the simulation port's Wi-Fi scan."""
    with open(recording, "rb") as f:
        heard = plistlib.load(f)["Scans"][0]["Networks"]
    return [{"GXSimulationWifiAccessPointMacAddress": n["BSSID"], "GXSimulationWifiAccessPointRssi": n["RSSI"],
             "GXSimulationWifiAccessPointChannel": n["CHANNEL"], "GXSimulationWifiAccessPointAge": 0.0}
            for n in heard]


class SignalEnvironmentTest(unittest.TestCase):
    def setUp(self):
        # A link with a default route: the daemon then counts the network as reachable.
        self.netns = NetworkNamespace("gxsigenv", "dummy0")
        if not self.netns.ok:
            self.netns.remove()
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(self.netns.remove)
        self.folder = tempfile.mkdtemp(prefix="gx_sigenv_")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.wifi = wifi.WifiLocationTest()
        self.wifi.netns, self.wifi.folder = self.netns, self.folder
        self.wifi.addCleanup = self.addCleanup
        self.wifi.skipTest = self.skipTest

    def daemon(self, settings):
        factory = os.path.join(self.folder, "factory.db")
        paths = self.wifi.world("recording", "truth", factory=factory)
        with open(paths["truth"]) as f:
            model = json.load(f)["model"]
        daemon = self.wifi.replaying_daemon(paths["recording"], settings)
        os.makedirs(os.path.dirname(os.path.join(daemon.root, wifi.FACTORY)), exist_ok=True)
        shutil.copy(factory, os.path.join(daemon.root, wifi.FACTORY))
        return daemon, model

    def log(self, daemon):
        path = os.path.join(daemon.cache_dir, "geofixd.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_the_first_fix_without_a_grid_requests_it_from_the_server(self):
        ca, cert, key = make_certificates(self.folder)
        files = os.path.join(self.folder, "files")
        server = LocationServer(self.netns, self.folder, {}, tls=(cert, key), tiles=files)
        self.addCleanup(server.stop)
        base = server.tiles_url + "/1/v1/"
        daemon, model = self.daemon({"SignalEnvironmentURL": base})
        anchors = os.path.join(daemon.root, "etc", "ssl", "anchors.pem")
        os.makedirs(os.path.dirname(anchors), exist_ok=True)
        shutil.copyfile(ca, anchors)
        # Urban in the cells around the place, the rest unknown.
        lat, lon = model["lat"], model["lon"]
        south = math.floor(lat) - 1
        cells = [(lat + dy * 0.05, lon + dx * 0.05, 2) for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
        os.makedirs(os.path.join(files, "1", "v1"))
        with open(os.path.join(files, "1", "v1", "gxsef.bin.gz"), "wb") as f:
            f.write(gzip.compress(gx_tile_files.sef_file(cells, min_lat=south, max_lat=south + 3)))

        client = self.wifi.subscribed_client(daemon)
        self.assertIsNotNone(wifi.first_wifi_fix(client), "no WiFi fix")
        request = "GXSE,download request,url,%sgxsef.bin.gz,storeTo," % base
        self.assertTrue(eventually(lambda: request in self.log(daemon), timeout=120), self.log(daemon)[-3000:])
        self.assertIn("gxsef.bin.gz,retryInterval,21.0", self.log(daemon))

    def worlds(self):
        """Each world's recording and place, and one factory database of all three worlds' access points."""
        worlds = {}
        for name, seed, north, value in WORLDS:
            paths = {k: os.path.join(self.folder, "%s-%s" % (name, k)) for k in ("recording", "truth", "factory")}
            args = [sys.executable, wifi.WORLD] + wifi.WORLD_ARGS
            args[args.index("--seed") + 1] = str(seed)
            args += ["--lat", "%.4f" % (37.3349 + north), "--lon", "-122.009"]
            for k, path in paths.items():
                args += ["--" + k, path]
            subprocess.run(args, check=True)
            with open(paths["truth"]) as f:
                model = json.load(f)["model"]
            worlds[name] = dict(paths, lat=model["lat"], lon=model["lon"], value=value)
        factory = os.path.join(self.folder, "factory.db")
        shutil.copy(worlds["urban"]["factory"], factory)
        db = sqlite3.connect(factory)
        try:
            for name in ("unknown", "dense"):
                db.execute("ATTACH DATABASE ? AS world", (worlds[name]["factory"],))
                db.execute("INSERT INTO WifiLocation SELECT * FROM world.WifiLocation")
                db.commit()
                db.execute("DETACH DATABASE world")
        finally:
            db.close()
        return worlds, factory

    def fix_near(self, client, world):
        """The first Wi-Fi fix the client receives within 300 m of `world`'s place, or None."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            payload, _ = client.wait_for(wifi.LOCATION, timeout=120)
            for f in gxclient.decode_locations(payload["Locations"], payload["LocationCount"]):
                if f["type"] == wifi.WIFI and wifi.distance(f["latitude"], f["longitude"], world["lat"],
                                                            world["lon"]) < 300.0:
                    return f
        return None

    def test_fixes_in_cells_of_2_then_0_then_3_change_the_consumers_from_0_to_2_then_to_3(self):
        worlds, factory = self.worlds()
        # A location scan's first stage is a normal scan: the simulated radio answers no staged scan.
        daemon = self.wifi.replaying_daemon(worlds["urban"]["recording"], {"LogFileFlush": True,
                                                                           "fScanTypeStage1": NORMAL_SCAN})
        os.makedirs(os.path.dirname(os.path.join(daemon.root, wifi.FACTORY)), exist_ok=True)
        shutil.copy(factory, os.path.join(daemon.root, wifi.FACTORY))
        # A fresh grid in the cache: each world's cell and its neighbours hold the world's value, the rest 0.
        cells = [(w["lat"] + dy * CELL, w["lon"] + dx * CELL, w["value"]) for w in worlds.values()
                 for dy in (-1, 0, 1) for dx in (-1, 0, 1) if w["value"]]
        os.makedirs(daemon.cache_dir, exist_ok=True)
        with open(os.path.join(daemon.cache_dir, "gxsef.bin"), "wb") as f:
            f.write(gx_tile_files.sef_file(cells, min_lat=36, max_lat=39))
        grant(daemon.root, wifi.PREAUTHORIZED, SIMULATION)
        client = start_subscribed_client(self, self.netns, daemon, cell_location_test.CellLocationTest.daemon_command())

        # The replayed scan's fix, in a cell holding 2.
        self.assertIsNotNone(self.fix_near(client, worlds["urban"]), "no Wi-Fi fix in the urban world")
        self.assertTrue(eventually(lambda: all(seen[:1] == [(0, 2)] for seen in environment_changes(daemon).values()),
                                   timeout=120), environment_changes(daemon))
        self.assertNotIn("GXSE,download request", self.log(daemon))

        # Simulated scans (the location simulation runs with no places, so the providers pass simulated data):
        # a fix in a cell holding 0, then one in a cell holding 3.
        sim = gxports.PortClient(daemon.root, SIMULATION)
        self.addCleanup(sim.close)
        unknown = simulated_scan(worlds["unknown"]["recording"])
        for step in (lambda: sim.call(gxports.SIM_CLEAR_LOCATIONS), lambda: sim.call(gxports.SIM_START_LOCATIONS),
                     lambda: sim.sim_append(gxports.SIM_APPEND_SCANS, unknown),
                     lambda: sim.call(gxports.SIM_START_WIFI)):
            self.assertEqual(step().code, 0)
        self.assertIsNotNone(self.fix_near(client, worlds["unknown"]), "no Wi-Fi fix in the unknown world")
        dense = simulated_scan(worlds["dense"]["recording"])
        self.assertEqual(sim.sim_append(gxports.SIM_APPEND_SCANS, dense).code, 0)
        self.assertIsNotNone(self.fix_near(client, worlds["dense"]), "no Wi-Fi fix in the dense world")
        # The provider handles the fixes in the order the controller published them, and each consumer hears
        # its publications in order: a 0 published for the fix in the unknown world would reach both before
        # the 3, as a change from 2 to 0 and then from 0 to 3.
        self.assertTrue(eventually(lambda: all((2, 3) in seen for seen in environment_changes(daemon).values()),
                                   timeout=120), environment_changes(daemon))
        for consumer, seen in environment_changes(daemon).items():
            self.assertEqual(seen[0], (0, 2), consumer)
            self.assertNotIn(0, [new for _, new in seen], (consumer, seen))

    def test_ignoring_the_environment_never_starts_the_provider(self):
        daemon, _ = self.daemon({"IgnoreSignalEnvironment": True})
        client = self.wifi.subscribed_client(daemon)
        self.assertIsNotNone(wifi.first_wifi_fix(client), "no WiFi fix")
        self.assertNotIn("GXSE,", self.log(daemon))


if __name__ == "__main__":
    unittest.main()
