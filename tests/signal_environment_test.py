"""The signal environment of Wi-Fi fixes end to end: the built geofixd replays
a Wi-Fi recording from gx-radio-world with the world's factory database and
no grid in its cache; the first fix makes the signal environment provider ask
the loopback HTTPS file server (in a network namespace of the test's own, its
certificate the daemon's trust anchor) for "gxsef.bin.gz", a grid written by
the radio world's generator whose cells around the place hold 2 (urban). With
"IgnoreSignalEnvironment" the provider never starts. Without root or iproute2
the test skips.
"""
import gzip
import json
import math
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from netns_harness import LocationServer, NetworkNamespace, SOURCE  # noqa: E402
from tile_download_test import make_certificates  # noqa: E402
from waiting import eventually  # noqa: E402
import wifi_location_test as wifi  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "tools", "gx-radio-world"))
import gx_tile_files  # noqa: E402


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

    def test_ignoring_the_environment_never_starts_the_provider(self):
        daemon, _ = self.daemon({"IgnoreSignalEnvironment": True})
        client = self.wifi.subscribed_client(daemon)
        self.assertIsNotNone(wifi.first_wifi_fix(client), "no WiFi fix")
        self.assertNotIn("GXSE,", self.log(daemon))


if __name__ == "__main__":
    unittest.main()
