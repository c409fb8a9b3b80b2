"""Tile downloads in the daemon: a cell fix makes the unified cell provider ask
the tiles manager for the GSM tile around it and its ring; the manager
downloads them over the transport's loopback HTTPS server (its folder of gzip
tiles from the independent writer, under the tile server's paths), the served
tile lands in the cell set's folder, the absent ones answer 404. Then the
simulated device lock (gx-lock) reaches the manager through the data
protection manager: with no recent fix every tile is protected, and the
unlock cancels the expired-location timer.

The daemon and both servers run in a network namespace of the test's own
(tests/netns_harness.py), whose default route gives the daemon's
reachability; without root or iproute2 the test skips.
"""
import glob
import gzip
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cell_location_test as cell  # noqa: E402
from netns_harness import NetworkNamespace, SERVER_PYTHON, SOURCE  # noqa: E402
from tile_download_test import make_certificates  # noqa: E402
from waiting import eventually  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "tools", "gx-radio-world"))
import gx_tile_files  # noqa: E402

HTTPS_SERVER = os.path.join(SOURCE, "platform", "http", "testing", "https_test_server.py")
LOCK = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "tools", "gx-lock", "gx-lock")
SPAN = 20000  # a cell tile is 2 degrees, in units of 1/10000 degree


def sec_key(mcc, mnc):
    packed = ((mcc & 0xFFFF) << 16) | (mnc & 0xFFFF)
    return packed | 0xFFFFFFFF00000000 if packed & 0x80000000 else packed


def server_name(lat, lon, key):
    """The tile server's name of the 2-degree tile holding the place."""
    y = int((lat + 90) * 10000) // SPAN * SPAN
    x = int((lon + 180) * 10000) // SPAN * SPAN
    return "/%d/%d/%07d_%07d_%016X" % (y // 10000, x // 10000, y, x, key), y, x


def logged(daemon, text):
    with open(os.path.join(daemon.cache_dir, "geofixd.log"), encoding="utf-8", errors="replace") as f:
        return any(text in line for line in f)


def said(daemon, text):
    return any(t.startswith(text) for t in daemon.texts())


class TileServer:
    """https_test_server.py with --files inside the namespace."""

    def __init__(self, netns, folder, cert, key):
        self.files = os.path.join(folder, "files")
        os.makedirs(self.files)
        self.process = subprocess.Popen(
            netns.command(SERVER_PYTHON, HTTPS_SERVER, "--cert", cert, "--key", key, "--files", self.files),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            raise AssertionError("the tile server did not start")
        self.url = "https://127.0.0.1:%s/files" % line[1]

    def put(self, path, data):
        target = os.path.join(self.files, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(gzip.compress(data))

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class TileManagerDownloadTest(unittest.TestCase):
    LINK = "dummy0"

    # The cell tests' namespace and folder, their daemon start and fix.
    setUp = cell.CellLocationTest.setUp
    daemon_command = staticmethod(cell.CellLocationTest.daemon_command)
    fix = cell.CellLocationTest.fix

    def test_a_cell_fix_downloads_its_tiles_and_the_lock_protects_them(self):
        ca, cert, key = make_certificates(self.folder)
        tiles = TileServer(self.netns, self.folder, cert, key)
        self.addCleanup(tiles.stop)

        def anchors(root):
            path = os.path.join(root, "etc", "ssl", "anchors.pem")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copyfile(ca, path)
            os.chmod(path, 0o644)

        # The serving cell's tile is on the server before the daemon asks.
        world = cell.CellWorld(self.folder, "umts")
        mcc, mnc, lac, ci = (int(v) for v in world.serving["key"].split("-"))
        name, y, x = server_name(world.serving["lat"], world.serving["lon"], sec_key(mcc, mnc))
        tiles.put("/3/v1" + name + ".gz",
                  gx_tile_files.cell_tile("gsm", [((lac, ci), 100, 200, 3)],
                                          header={"sec_key": sec_key(mcc, mnc), "y": y, "x": x}))
        settings = {"IsUseTileManager": True, "CellTilesActive": True, "CellTilesServerUrl": tiles.url,
                    "WifiTilesServerUrl": "", "DEMTilesServerUrl": ""}
        _, _, daemon, client = cell.CellLocationTest.start(self, "umts", settings=settings, prepare=anchors)
        self.fix_and_downloads(daemon, client, world, name)

        tile = [p for p in glob.glob(os.path.join(daemon.root, "**", "tiles_cell", "gsm", "t*"), recursive=True)
                if not p.endswith(".plist") and not p.endswith(".download")]
        self.assertEqual(len(tile), 1, tile)
        with open(tile[0], "rb") as f:
            self.assertEqual(f.read(), gx_tile_files.cell_tile("gsm", [((lac, ci), 100, 200, 3)],
                                                              header={"sec_key": sec_key(mcc, mnc), "y": y, "x": x}))

        # The cell fix reached the manager as its last location: locking keeps
        # the tile around it readable and arms the timer for when that fix is
        # too old.
        subprocess.run([LOCK, "locked"], env=daemon.env, check=True, capture_output=True, timeout=60)
        self.assertTrue(eventually(lambda: said(daemon, "TILE: updateProtectionClass, done, isAboutToLock, 1"),
                                   timeout=120), [t for t in daemon.texts() if "rotection" in t])
        self.assertEqual(os.getxattr(tile[0], "user.zarvo.protection"), b"3")
        # The timer's record follows the "done" one.
        self.assertTrue(eventually(lambda: said(daemon, "TILE: scheduleExpiredLocationTimer")))
        cancels = sum(t.startswith("TILE: cancelExpiredLocationTimer") for t in daemon.texts())
        subprocess.run([LOCK, "unlock"], env=daemon.env, check=True, capture_output=True, timeout=60)
        self.assertTrue(eventually(lambda: said(daemon, "TILE: updateProtectionClass, skip on unlock"), timeout=120))
        self.assertTrue(eventually(lambda: sum(t.startswith("TILE: cancelExpiredLocationTimer")
                                               for t in daemon.texts()) > cancels))

    def fix_and_downloads(self, daemon, client, world, name):
        self.fix(client, world.serving)
        # The provider asks for tiles when it publishes a cell fix again: the
        # route goes and comes back, and the new reachability refreshes it.
        self.assertTrue(self.netns.run("ip", "route", "del", "default"))
        self.assertTrue(eventually(lambda: logged(daemon, "kNotificationReachability, reachability, 2, 0"),
                                   timeout=120))
        self.assertTrue(self.netns.run("ip", "route", "add", "default", "dev", self.LINK))

        def published():
            # The GSM set only: the fix also predownloads the coarse tiles.
            return [t for t in daemon.texts()
                    if t.startswith("TILE: kNotificationTileWasDownloaded") and "typeStr=gsm," in t]

        # The tile and its ring of 8: one found, eight absent, each published.
        self.assertTrue(eventually(lambda: len(published()) >= 9, timeout=120), published())
        found = [t for t in published() if "tileHeaderParsed, 1" in t]
        self.assertEqual(len(found), 1, published())
        # The key is the server's access right to the tile: logs show it masked.
        masked = name[:-16] + "*" * 16
        self.assertIn("serverFilename, %s," % masked, found[0])
        with open(os.path.join(daemon.cache_dir, "geofixd.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertIn(masked + ".gz", log)
        self.assertNotIn(name, log, "no log line holds a keyed tile's URL whole")
        self.assertEqual(len([t for t in published() if "tileHeaderParsed, 0" in t]), 8)
        self.assertTrue(eventually(lambda: said(daemon, "TILE: checkDownloadSchedule, kNotificationNoActiveDownloads"),
                                   timeout=120))


if __name__ == "__main__":
    unittest.main()
