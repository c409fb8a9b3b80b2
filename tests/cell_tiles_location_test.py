"""Cell fixes from downloaded cell tiles, end to end on the cellular box: the
loopback location server (HTTPS, the test's own certificate authority) knows
only the first serving cell; the daemon's fix from it makes the tiles manager
download the keyed cell tile around it and the coarse tile of the areas from
the same server, which serves gx-radio-world's tiles gzip-compressed under the
tile server's paths. The daemon is then started again on the same root with
the server gone: a serving cell the server never answered is placed from the
fine tile (type Cell, at the centre of its sub-cell, the uncertainty byte in
kilometres), and a cell that no fine tile holds is placed from its area in
the coarse tile (type LAC).

The daemon and the server run in a network namespace of the test's own
(tests/netns_harness.py); without root or iproute2 the tests skip.
"""
import glob
import os
import plistlib
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cell_location_test as cell  # noqa: E402
from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import Daemon  # noqa: E402
import gxclient  # noqa: E402
from netns_harness import LocationServer, SOURCE, start_daemon_and_client  # noqa: E402
from tile_download_test import make_certificates  # noqa: E402
from waiting import eventually  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "tools", "gx-radio-world"))
import gx_tile_files  # noqa: E402

LAC = 7
SUB_GRID = 65536
# technology: (the tile server's folders of its fine and coarse tiles, the fine tile kind, the recording's area key)
KINDS = {"umts": ("3/v1", "6/v1", "gsm", "LAC"), "lte": ("4/v1", "7/v1", "lte", "TAC")}


def centre(corner_y, corner_x, delta, sub_y, sub_x):
    """The centre of a sub-cell as the daemon places it."""
    lat = (corner_y / 10000 - 90) + delta[0] * sub_y / SUB_GRID + delta[0] / SUB_GRID * 0.5
    lon = (corner_x / 10000 - 180) + delta[1] * sub_x / SUB_GRID + delta[1] / SUB_GRID * 0.5
    return lat, lon


class CellTilesLocationTest(unittest.TestCase):
    LINK = "dummy0"
    setUp = cell.CellLocationTest.setUp

    def start(self, daemon):
        return start_daemon_and_client(self, self.netns, daemon, cell.CellLocationTest.daemon_command())

    def fix_near(self, client, lat, lon):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            payload, _ = client.wait_for(cell.LOCATION, timeout=120)
            for fix in gxclient.decode_locations(payload["Locations"], payload["LocationCount"]):
                if abs(fix["latitude"] - lat) < 1e-7 and abs(fix["longitude"] - lon) < 1e-7:
                    return fix
        self.fail("no fix at %.7f, %.7f" % (lat, lon))

    def serving(self, root, identity):
        """The recording of the cellular box with `identity` as its one serving cell."""
        target = os.path.join(root, "System", "Library", "Telephony", "Recordings", "world.plist")
        with open(target, "rb") as f:
            recording = plistlib.load(f)
        recording["Frames"][0]["Cells"] = [dict(identity, CellType="CellTypeServing")]
        with open(target, "wb") as f:
            plistlib.dump(recording, f)

    def check(self, technology):
        fine_folder, coarse_folder, kind, area = KINDS[technology]
        ca, cert, key = make_certificates(self.folder)
        world = cell.CellWorld(self.folder, technology)
        tiles = os.path.join(self.folder, "tiles")
        subprocess.run([sys.executable, cell.WORLD, "--seed", "5", "--aps", "0", "--towers", "4", "--technology",
                        technology, "--cell-tiles", tiles], check=True)
        [fine] = glob.glob(os.path.join(tiles, fine_folder, "*", "*", "*"))
        [coarse] = glob.glob(os.path.join(tiles, coarse_folder, "*", "*", "*"))
        with open(fine, "rb") as f:
            fine_tile = gx_tile_files.read_cell_tile(f.read(), kind)
        with open(coarse, "rb") as f:
            coarse_tile = gx_tile_files.read_cell_tile(f.read(), "coarse")

        # The server knows the first serving cell alone.
        group, serving_key = world.serving["group"], world.serving["key"]
        data = {group: {serving_key: world.data[group][serving_key]}}
        server = LocationServer(self.netns, self.folder, data, tls=(cert, key), tiles=tiles)
        self.addCleanup(server.stop)
        daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                         "ZarvoLocationServer": server.url, "TelephonyRecording": "world", "IsUseTileManager": True, "CellTilesActive": True,
                         "CellTilesServerUrl": server.tiles_url, "WifiTilesServerUrl": "", "DEMTilesServerUrl": ""})
        self.addCleanup(daemon.remove)
        anchors = os.path.join(daemon.root, "etc", "ssl", "anchors.pem")
        os.makedirs(os.path.dirname(anchors), exist_ok=True)
        shutil.copyfile(ca, anchors)
        cell.cellular_box(daemon.root, world.recording)
        grant(daemon.root, cell.PREAUTHORIZED)
        with open(world.recording, "rb") as f:
            first = next(c for c in plistlib.load(f)["Frames"][0]["Cells"] if c.get("CellType") == "CellTypeServing")

        process, client = self.start(daemon)
        cell.CellLocationTest.fix(self, client, world.serving)
        # The provider asks for the tiles when it publishes a cell fix again:
        # the route goes and comes back, and the new reachability refreshes it.
        self.assertTrue(self.netns.run("ip", "route", "del", "default"))
        self.assertTrue(eventually(lambda: any("kNotificationReachability, reachability, 2, 0" in t
                                               for t in daemon.texts()), timeout=120))
        self.assertTrue(self.netns.run("ip", "route", "add", "default", "dev", self.LINK))
        names = {"/tiles/" + os.path.relpath(p, tiles) + ".gz" for p in (fine, coarse)}
        served = lambda: {r["path"] for r in server.accessed() if r["status"] == 200}  # noqa: E731
        self.assertTrue(eventually(lambda: names <= served(), timeout=120), server.accessed())
        # Each is in its set once its notice is out (before, the download's
        # temporary files are all there is).
        def stored(set_name):
            return any(t.startswith("TILE: kNotificationTileWasDownloaded") and "typeStr=%s," % set_name in t
                       and "tileHeaderParsed, 1" in t for t in daemon.texts())
        self.assertTrue(eventually(lambda: stored(kind) and stored("coarse-" + kind), timeout=120))
        process.kill()
        process.wait()
        server.stop()

        # Again without the server: a cell it never answered, from the fine tile.
        (lac, ci), sub_y, sub_x, h_unc = next(e for e in fine_tile["entries"]
                                              if (e[0][0], e[0][1]) != (first[area], first["CellId"]))
        self.serving(daemon.root, dict(first, **{area: lac, "CellId": ci}))
        process, client = self.start(daemon)
        lat, lon = centre(fine_tile["header"]["y"], fine_tile["header"]["x"], (2.0, 2.0), sub_y, sub_x)
        fix = self.fix_near(client, lat, lon)
        self.assertEqual(fix["type"], cell.CELL)
        self.assertEqual(fix["horizontalAccuracy"], h_unc * 1000.0)
        provider_lines = lambda: cell.CellLocationTest.lines(self, daemon, "LOCATION")  # noqa: E731
        prefix = "Type,Cell,Pos,1,%+.10f,%+.10f,Accuracy,%.3f," % (lat, lon, h_unc * 1000.0)
        self.assertTrue(eventually(lambda: any(line.startswith(prefix) for line in provider_lines())),
                        provider_lines()[-5:])

        # A cell of that area that no fine tile holds: the area's place in the coarse tile.
        process.kill()
        process.wait()
        (mcc, mnc, area_code), sub_y, sub_x, h_unc = coarse_tile["entries"][0]
        self.assertEqual((mcc, mnc, area_code), (int(first["MCC"]), int(first["MNC"]), lac))
        self.serving(daemon.root, dict(first, **{area: lac, "CellId": 99999}))
        process, client = self.start(daemon)
        lat, lon = centre(0, 0, (180.0, 360.0), sub_y, sub_x)
        fix = self.fix_near(client, lat, lon)
        self.assertEqual(fix["type"], LAC)
        self.assertEqual(fix["horizontalAccuracy"], h_unc * 1000.0)

    def test_umts_cells_from_the_downloaded_gsm_tile(self):
        self.check("umts")

    def test_lte_cells_from_the_downloaded_lte_tile(self):
        self.check("lte")


if __name__ == "__main__":
    unittest.main()
