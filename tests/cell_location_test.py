"""Cell fixes end to end: the built geofixd on the cellular box of the device
table, its telephony stand-in replaying a recording from gx-radio-world (one
registered serving cell), and the loopback location server answering from the
same world. A pre-authorized client receives the cell's fix through the
channel.

The daemon and the server run in a network namespace of the test's own
(tests/netns_harness.py: loopback up, a dummy interface holding the default
route), so reachability holds on any machine; without root or iproute2 the
tests skip.
"""
import json
import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import grant  # noqa: E402
from daemon_start_test import RECORD, Daemon  # noqa: E402
import gxclient  # noqa: E402
from netns_harness import LocationServer, NetworkNamespace, start_subscribed_client  # noqa: E402
from waiting import eventually  # noqa: E402

SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORLD = os.path.join(SOURCE, "tools", "gx-radio-world", "gx-radio-world")
PREAUTHORIZED = "com.zarvo.geofixd.preauthorized"
STATUS = "kGXConnectionMessageAuthorizationStatus"
LOCATION = "kGXConnectionMessageLocation"
UNAVAILABLE = "kGXConnectionMessageLocationUnavailable"
CELL = 6


class CellWorld:
    """gx-radio-world's seeded world for one technology: server data, the
    telephony recording and the ground truth (with the serving cell)."""

    def __init__(self, folder, technology, seed=5):
        self.server = os.path.join(folder, "server.json")
        self.recording = os.path.join(folder, "telephony.plist")
        truth = os.path.join(folder, "truth.json")
        subprocess.run([sys.executable, WORLD, "--seed", str(seed), "--aps", "0", "--towers", "4", "--technology",
                        technology, "--server", self.server, "--telephony", self.recording, "--truth", truth],
                       check=True)
        with open(self.server) as f:
            self.data = json.load(f)
        with open(truth) as f:
            self.serving = json.load(f)["serving"]

    def without_serving(self):
        data = json.loads(json.dumps(self.data))
        data[self.serving["group"]].pop(self.serving["key"])
        return data


def cellular_box(root, recording):
    """The device file of the cellular box and the recording the daemon replays."""
    info = os.path.join(root, "System", "Library", "DeviceInfo", "DeviceInfo.plist")
    os.makedirs(os.path.dirname(info), exist_ok=True)
    with open(info, "wb") as f:
        plistlib.dump({"IsSimulator": False, "DeviceTypes": ["TV11,1", "TV11,1-cellular"]}, f)
    folder = os.path.join(root, "System", "Library", "Telephony", "Recordings")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(recording, os.path.join(folder, "world.plist"))


class CellLocationTest(unittest.TestCase):
    LINK = "dummy0"

    def setUp(self):
        self.netns = NetworkNamespace("gxcell", self.LINK)
        if not self.netns.ok:
            self.netns.remove()
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(self.netns.remove)
        self.folder = tempfile.mkdtemp(prefix="gx_cell_")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start(self, technology, known=True, data_indicator=None, settings=None, prepare=None, edit=None):
        world = CellWorld(self.folder, technology)
        if data_indicator or edit:
            with open(world.recording, "rb") as f:
                recording = plistlib.load(f)
            if data_indicator:
                recording["DataIndicator"] = data_indicator
            if edit:
                edit(recording)
            with open(world.recording, "wb") as f:
                plistlib.dump(recording, f)
        server = LocationServer(self.netns, self.folder, world.data if known else world.without_serving())
        self.addCleanup(server.stop)
        daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "ZarvoLocationServer": server.url,
                         "TelephonyRecording": "world", "CellShowUIUnknownCell": True, "LogShowUI": True,
                         **(settings or {})})
        self.addCleanup(daemon.remove)
        if prepare:
            prepare(daemon.root)
        cellular_box(daemon.root, world.recording)
        grant(daemon.root, PREAUTHORIZED)
        client = start_subscribed_client(self, self.netns, daemon, self.daemon_command())
        return world, server, daemon, client

    @staticmethod
    def daemon_command():
        return [os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "geofixd", "geofixd")]

    def lines(self, daemon, category):
        path = os.path.join(daemon.cache_dir, "geofixd.log")
        if not os.path.exists(path):
            return []
        out = []
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = RECORD.match(line.rstrip("\n"))
                if m and m.group(2) == category:
                    out.append(m.group(3))
        return out

    def notices(self, daemon):
        path = os.path.join(daemon.run_dir, "notices.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [line.rstrip("\n").split("\t") for line in f]

    def fix(self, client, serving):
        """The first delivered fix at the serving cell's place."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            payload, _ = client.wait_for(LOCATION, timeout=120)
            for fix in gxclient.decode_locations(payload["Locations"], payload["LocationCount"]):
                if abs(fix["latitude"] - serving["lat"]) < 1e-7 and abs(fix["longitude"] - serving["lon"]) < 1e-7:
                    return fix
        self.fail("no fix at the serving cell")

    def check_known(self, technology):
        world, server, daemon, client = self.start(technology)
        began = time.time() - gxclient.REFERENCE_EPOCH
        fix = self.fix(client, world.serving)
        self.assertEqual(fix["horizontalAccuracy"], world.serving["acc"])
        self.assertEqual(fix["type"], CELL)
        self.assertEqual(fix["lifespan"], -1)
        self.assertEqual(fix["confidence"], 70)
        self.assertGreaterEqual(fix["timestamp"], began - 1)
        self.assertGreaterEqual(server.requests(), 1)
        # The provider's line for the same fix.
        expected = "Type,Cell,Pos,1,%+.10f,%+.10f,Accuracy,%.3f,Confidence,70,Lifespan,-1.000,SubType,Cell," \
                   "MatchLevel,6,cell," % (fix["latitude"], fix["longitude"], fix["horizontalAccuracy"])
        self.assertTrue(eventually(lambda: any(line.startswith(expected) for line in self.lines(daemon, "LOCATION"))),
                        self.lines(daemon, "LOCATION"))
        # The diagnostic dialog, once for the one text.
        self.assertTrue(eventually(lambda: any(n[1] == "CELL_LOC" for n in self.notices(daemon))))
        shown = [n for n in self.notices(daemon) if n[1] == "CELL_LOC"]
        self.assertEqual(len(shown), 1, shown)
        self.assertIn("acc %.2f" % world.serving["acc"], shown[0][2])

    def test_umts_serving_cell_from_the_server(self):
        self.check_known("umts")

    def test_lte_serving_cell_from_the_server(self):
        self.check_known("lte")

    def test_cdma_serving_cell_from_the_server(self):
        self.check_known("cdma")

    def test_a_registration_on_the_recordings_timeline_brings_the_fix(self):
        # Not registered at first: no cell can be asked for. The recording
        # registers the device a few seconds after the daemon started.
        def register_later(recording):
            recording["RegistrationStatus"] = "NotRegistered"
            recording["ModemEvents"] = [{"Time": 5.0, "RegistrationStatus": "RegisteredHome"}]
        world, server, daemon, client = self.start("umts", edit=register_later)
        fix = self.fix(client, world.serving)
        self.assertEqual(fix["type"], CELL)

    def test_unknown_cell_gives_location_unavailable(self):
        world, server, daemon, client = self.start("umts", known=False)
        self.assertTrue(eventually(lambda: server.requests() >= 1))
        # The answer says unknown; the next refresh (the propagation timer,
        # 30 s after the client came) finds nothing to ask and clears.
        client.wait_for(UNAVAILABLE, timeout=120)
        self.assertTrue(eventually(lambda: any(n[1] == "Unknown Cell" for n in self.notices(daemon))))
        self.assertEqual(len([n for n in self.notices(daemon) if n[1] == "Unknown Cell"]), 1)


class NarrowLinkTest(CellLocationTest):
    """The only route is a cellular link (an interface named wwan0)."""
    LINK = "wwan0"

    def test_narrow_link_query_reaches_the_server_with_the_long_time_out(self):
        # Telephony runs (it gives the cells) and reports 2G: the service asks
        # it for the data technology while it builds the request.
        world, server, daemon, client = self.start("gsm", data_indicator="2G")
        self.assertTrue(eventually(lambda: server.requests() >= 1))
        self.assertTrue(eventually(lambda: any("query, broadDataConnection, 0, timeout, 40" in t
                                               for t in daemon.texts())))
        self.assertTrue(any("isBroadConnection, reachability, 1, 2, dataAccessTech, 0, 2" in t
                            for t in daemon.texts()))
        self.fix(client, world.serving)

    # The cases of the base class are not run again on this link.
    test_umts_serving_cell_from_the_server = None
    test_lte_serving_cell_from_the_server = None
    test_cdma_serving_cell_from_the_server = None
    test_unknown_cell_gives_location_unavailable = None
    test_a_registration_on_the_recordings_timeline_brings_the_fix = None


if __name__ == "__main__":
    unittest.main()
