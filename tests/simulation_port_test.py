"""The simulation port of the built geofixd, driven through tests/gxports.py.

One daemon serves the whole file, started without a start-up location so that
every fix a client receives comes from the port. The caller is this Python
process, granted "com.zarvo.geofixd.simulation" (and pre-authorization, for
its location client) in <root>/etc/entitlements.plist.
"""
import json
import math
import os
import plistlib
import time
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_routines_test import RoutineDaemon, grant  # noqa: E402
from daemon_start_test import Daemon  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402
from netns_harness import NetworkNamespace  # noqa: E402
from waiting import eventually  # noqa: E402

SIMULATION = "com.zarvo.geofixd.simulation"
PREAUTHORIZED = "com.zarvo.geofixd.preauthorized"
LOCATION = "kGXConnectionMessageLocation"
STATUS = "kGXConnectionMessageAuthorizationStatus"
GXPORTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gxports.py")
SOURCE = os.environ.get("GX_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WIFI = 4
# Where the shipped Wi-Fi recording was made; scripts/geofixd-support places its access points around it.
SHIPPED_PLACE = (37.7793, -122.4193)

# 22 m apart: with an interval set the replay moves between them at 10 m/s.
FIRST = (48.8584, 2.2945)
SECOND = (48.8586, 2.2945)


class SimulationPortTest(RoutineDaemon):
    @classmethod
    def setUpClass(cls):
        # No start-up location: it would mix with the replayed ones.
        cls.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True, "LogFileFlush": True})
        grant(cls.daemon.root, SIMULATION, PREAUTHORIZED)
        cls.process = cls.daemon.start()
        cls.daemon.wait_started(cls.process)
        channel = os.path.join(cls.daemon.run_dir, gxclient.SERVICE)
        if not eventually(lambda: os.path.exists(channel)):
            raise AssertionError("no channel socket")

    def count(self, text):
        """Records of every category (the controller writes "LOCATION" ones)."""
        path = os.path.join(self.daemon.cache_dir, "geofixd.log")
        if not os.path.exists(path):
            return 0
        with open(path, encoding="utf-8", errors="replace") as f:
            return sum(1 for line in f if text in line)

    def setUp(self):
        self.grant(SIMULATION, PREAUTHORIZED)
        self.sim = self.port(SIMULATION)
        self.assertEqual(self.sim.call(gxports.SIM_STOP_LOCATIONS).code, 0)
        self.assertEqual(self.sim.call(gxports.SIM_CLEAR_LOCATIONS).code, 0)

    def subscriber(self):
        client = gxclient.GXClient(self.daemon.root, timeout=60)
        self.addCleanup(client.close)
        client.register()
        client.wait_for(STATUS, timeout=60)
        client.subscribe_location(desired_accuracy=-1)
        return client

    def receive(self, client, places):
        """Reads fixes until `places` came in this order (others may come between); returns every fix read."""
        wanted = list(places)
        fixes = []
        deadline = time.monotonic() + 120
        while wanted:
            self.assertLess(time.monotonic(), deadline, "still waiting for %s" % (wanted,))
            payload, _ = client.wait_for(LOCATION, timeout=60)
            for fix in gxclient.decode_locations(payload["Locations"], payload["LocationCount"]):
                fixes.append(fix)
                if wanted and abs(fix["latitude"] - wanted[0][0]) < 1e-6 and \
                        abs(fix["longitude"] - wanted[0][1]) < 1e-6:
                    wanted.pop(0)
        return fixes

    def test_appended_locations_replay_in_order_and_stop_ends_it(self):
        client = self.subscriber()
        sim = self.sim
        self.assertEqual(sim.sim_append(gxports.SIM_APPEND_LOCATIONS,
                                        [gxports.location_object(*FIRST), gxports.location_object(*SECOND)]).code, 0)
        self.assertEqual(sim.sim_set_value(gxports.SIM_SET_INTERVAL, 0.5).code, 0)
        self.assertEqual(sim.call(gxports.SIM_START_LOCATIONS).code, 0)
        # The first place may go out before the new subscription takes effect;
        # the last one repeats, so it always arrives.
        self.receive(client, [SECOND])
        stops = self.count("Setting simulation to 0 for all location providers")
        self.assertEqual(sim.call(gxports.SIM_STOP_LOCATIONS).code, 0)
        self.assertTrue(self.wait_for_count("Setting simulation to 0 for all location providers", stops + 1))

    def test_simulate_location_by_hand(self):
        # No place to hand out as a fix: refused as bad usage before anything is sent.
        for values in (("nan", "2"), ("48", "inf"), ("91", "2"), ("48", "-181"), ("48", "2", "--accuracy", "nan")):
            refused = subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "location",
                                      *values], capture_output=True, text=True, timeout=120)
            self.assertEqual(refused.returncode, 2, values)
            self.assertIn("usage", refused.stderr, values)
        client = self.subscriber()
        place = (35.6586, 139.7454)
        run = subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "location",
                              str(place[0]), str(place[1]), "--accuracy", "7"], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.receive(client, [place])
        run = subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "stop"],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_simulate_cells_and_wifi_by_hand(self):
        folder = os.path.join(self.daemon.root, "by-hand")
        os.makedirs(folder, exist_ok=True)
        files = {"cells.json": '{"2024-05-01T12:00:00Z": {"MCC": 310, "MNC": 410, "LAC": 7, "CellId": 99}}',
                 "text.json": "not json", "huge.json": "[1%s]" % ("0" * 30)}
        for name, content in files.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(content)
        # A file that cannot be read or sent is bad usage, not a traceback after connecting.
        for what, name in (("cells", "missing.json"), ("cells", "text.json"), ("wifi", "huge.json")):
            with self.subTest(what=what, file=name):
                refused = subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", what,
                                          os.path.join(folder, name)], capture_output=True, text=True, timeout=120)
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn("usage", refused.stderr)
                self.assertNotIn("Traceback", refused.stderr)
        starts = self.count("Starting cell simulation")
        run = subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "cells",
                              os.path.join(folder, "cells.json")], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(self.wait_for_count("Starting cell simulation", starts + 1))
        self.assertEqual(self.sim.call(gxports.SIM_STOP_CELLS).code, 0)
        self.assertEqual(self.sim.call(gxports.SIM_CLEAR_CELLS).code, 0)

    def test_simulate_wifi_carries_a_scan_up_to_the_port_limit(self):
        # 7000 access points archive to about 270 KiB, past a socket's default send buffer but within the port's
        # 1 MiB of blocks; 40000 (about 1.9 MiB) are past the port's limit.
        folder = os.path.join(self.daemon.root, "large-scans")
        os.makedirs(folder, exist_ok=True)
        for count, code in ((7000, 0), (40000, 1)):
            with self.subTest(count=count):
                scan = [{"GXSimulationWifiAccessPointMacAddress": "02:00:%02x:%02x:%02x:01" % (
                    i >> 16 & 255, i >> 8 & 255, i & 255), "GXSimulationWifiAccessPointRssi": -40 - i % 50}
                    for i in range(count)]
                path = os.path.join(folder, "scan-%d.json" % count)
                with open(path, "w") as f:
                    json.dump(scan, f)
                run = subprocess.run([sys.executable, GXPORTS, "--root", self.daemon.root, "simulate", "wifi", path],
                                     capture_output=True, text=True, timeout=120)
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertNotIn("Traceback", run.stderr)
        self.assertEqual(self.sim.call(gxports.SIM_FLUSH).code, 0)  # still serving
        self.assertEqual(self.sim.call(gxports.SIM_STOP_WIFI).code, 0)

    def test_scenario_file_is_replayed_and_bad_paths_answer_five_at_once(self):
        folder = os.path.join(self.daemon.root, "scenarios")
        os.makedirs(folder, exist_ok=True)
        good = os.path.join(folder, "walk.plist")
        with open(good, "wb") as f:
            f.write(gxports.scenario_file([gxports.location_object(*FIRST), gxports.location_object(*SECOND)],
                                          LocationInterval=0.5))
        client = self.subscriber()
        self.assertEqual(self.sim.sim_set_scenario(good).code, 0)
        self.assertEqual(self.sim.call(gxports.SIM_START_LOCATIONS).code, 0)
        # The replay may send its first place before the new subscription takes
        # effect; its last place repeats, so that one always arrives.
        self.receive(client, [SECOND])

        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        big = os.path.join(folder, "big.plist")
        with open(big, "wb") as f:
            f.truncate((64 << 20) + 1)  # sparse
        missing = os.path.join(folder, "missing.plist")
        for path in (missing, fifo, "/dev/zero", big):
            with self.subTest(path):
                self.assertEqual(self.sim.sim_set_scenario(path).code, 5)
                self.assertEqual(self.sim.call(gxports.SIM_FLUSH).code, 0)  # still serving
        self.wait_log("Got simulation request with invalid URL %s" % missing)

    def test_scenario_options_the_routines_refuse_are_not_applied(self):
        # Each would stop the replay at its first place (a next fix never due) or, an infinite speed, send fixes
        # with that speed as fast as the timer can fire.
        folder = os.path.join(self.daemon.root, "scenarios")
        os.makedirs(folder, exist_ok=True)
        cases = ({"LocationSpeed": math.inf, "LocationIntermediateDistance": 5.0}, {"LocationInterval": math.inf},
                 {"LocationIntermediateDistance": math.inf})
        for options in cases:
            with self.subTest(options=options):
                path = os.path.join(folder, "refused.plist")
                with open(path, "wb") as f:
                    f.write(gxports.scenario_file([gxports.location_object(*FIRST), gxports.location_object(*SECOND)],
                                                  **options))
                client = self.subscriber()
                self.assertEqual(self.sim.sim_set_scenario(path).code, 0)
                self.assertEqual(self.sim.call(gxports.SIM_START_LOCATIONS).code, 0)
                fixes = self.receive(client, [SECOND])
                self.assertTrue(all(math.isfinite(fix["speed"]) for fix in fixes), fixes[-1])
                self.assertEqual(self.sim.call(gxports.SIM_STOP_LOCATIONS).code, 0)
                self.assertEqual(self.sim.call(gxports.SIM_CLEAR_LOCATIONS).code, 0)
                client.close()

    def test_blocks_of_the_wrong_form_and_partial_blocks(self):
        folder = os.path.join(self.daemon.root, "scenarios")
        os.makedirs(folder, exist_ok=True)
        loaded = os.path.join(folder, "loaded.plist")
        with open(loaded, "wb") as f:
            f.write(gxports.scenario_file([gxports.location_object(*FIRST)]))
        self.assertEqual(self.sim.sim_set_scenario(loaded).code, 0)
        self.wait_log("Applying new simulation scenario with 1 locations")
        clears = self.count("Clearing all pending locations and settings")
        # Locations that decode to a dictionary: 5, and the loaded scenario is dropped.
        self.assertEqual(self.sim.sim_append(gxports.SIM_APPEND_LOCATIONS,
                                             {"a": gxports.location_object(*FIRST)}).code, 5)
        self.assertTrue(self.wait_for_count("Clearing all pending locations and settings", clears + 1))

        cells = {"2024-05-01T12:00:00Z": {"MCC": 310, "MNC": 410, "LAC": 7, "CellId": 99},
                 "not-a-date": {"MCC": 1}}
        self.assertEqual(self.sim.sim_append(gxports.SIM_APPEND_CELLS, cells).code, 0)
        self.wait_log("Received invalid cell date not-a-date")
        self.assertEqual(self.sim.sim_append(gxports.SIM_APPEND_CELLS, [cells]).code, 5)
        self.assertEqual(self.sim.sim_append(gxports.SIM_APPEND_SCANS,
                                             [{"GXSimulationWifiAccessPointRssi": -40}]).code, 0)
        self.assertEqual(self.sim.sim_append(gxports.SIM_APPEND_SCANS, {"a": 1}).code, 5)
        self.assertEqual(self.sim.sim_append(gxports.SIM_APPEND_SCANS, b"bplist00 but broken").code, 5)
        self.assertEqual(self.sim.sim_set_value(gxports.SIM_SET_WIFI_POWER, 2).code, 0)
        self.assertEqual(self.sim.sim_set_value(gxports.SIM_SET_INTERVAL, float("nan")).code, 5)
        self.assertEqual(self.sim.sim_set_value(gxports.SIM_SET_SPEED, -3.0).code, 5)

    def test_refusals_and_request_checks(self):
        self.grant(PREAUTHORIZED)
        requests = {n: gxports.simple(n, first=gxports.SIMULATION_FIRST_ID) for n in range(20)}
        requests[gxports.SIM_SET_SCENARIO] = gxports.simple(0, gxports.string("/"), gxports.SIMULATION_FIRST_ID)
        for n in (1, 5, 14, 18):
            requests[n] = gxports.simple(n, b"\1\0\0\0", gxports.SIMULATION_FIRST_ID)
        for n in (2, 3, 4):
            requests[n] = gxports.simple(n, b"\0" * 8, gxports.SIMULATION_FIRST_ID)
        for n in (7, 15, 11):
            block = gxports.archive({} if n == 11 else [])
            requests[n] = gxports.complex_request(n, block, len(block).to_bytes(4, "little"),
                                                  gxports.SIMULATION_FIRST_ID)
        for n, request in sorted(requests.items()):
            with self.subTest(routine=n):
                self.assertEqual(self.sim.send(request).code, 5)
        self.wait_log("Entitlement com.zarvo.geofixd.simulation required to use GXSimulationDaemonFlush")
        self.grant(SIMULATION, PREAUTHORIZED)
        self.assertEqual(self.sim.call(20).code, -303)  # 854703
        self.assertEqual(self.sim.call(gxports.SIM_SET_INTERVAL, b"\0" * 4).code, -304)  # a 36-byte request
        self.assertEqual(self.sim.call(gxports.SIM_FLUSH).code, 0)
        self.wait_log("Location simulation flush requested")

    def wait_for_count(self, text, count):
        return eventually(lambda: self.count(text) >= count)


class SimulatedWifiTest(unittest.TestCase):
    """A simulated scan of access points the factory database knows gives a Wi-Fi fix."""

    def setUp(self):
        self.netns = NetworkNamespace("gxsimwifi")
        if not self.netns.ok:
            self.netns.remove()
            self.skipTest("network namespaces cannot be made here (needs root and iproute2)")
        self.addCleanup(self.netns.remove)
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True})
        self.addCleanup(self.daemon.remove)
        subprocess.run([os.path.join(SOURCE, "scripts", "geofixd-support"), self.daemon.root], check=True)
        grant(self.daemon.root, SIMULATION, PREAUTHORIZED)
        binary = os.path.join(os.environ.get("GX_BINARY_DIR", "build"), "geofixd", "geofixd")
        process = subprocess.Popen(self.netns.command(binary), env=self.daemon.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)

        def stop():
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stderr.close()
        self.addCleanup(stop)
        self.daemon.wait_started(process)
        self.assertTrue(eventually(lambda: os.path.exists(os.path.join(self.daemon.run_dir, gxclient.SERVICE))))

    def test_simulated_scan_of_known_access_points_gives_a_wifi_fix(self):
        with open(os.path.join(SOURCE, "platform", "wifi", "recordings", "default.plist"), "rb") as f:
            heard = plistlib.load(f)["Scans"][0]["Networks"]
        scan = [{"GXSimulationWifiAccessPointMacAddress": n["BSSID"], "GXSimulationWifiAccessPointRssi": n["RSSI"],
                 "GXSimulationWifiAccessPointChannel": n["CHANNEL"], "GXSimulationWifiAccessPointAge": 0.0}
                for n in heard]
        sim = gxports.PortClient(self.daemon.root, SIMULATION)
        self.addCleanup(sim.close)
        # The location simulation runs (with no places of its own), so the providers pass simulated data.
        for step in (lambda: sim.call(gxports.SIM_CLEAR_LOCATIONS), lambda: sim.call(gxports.SIM_START_LOCATIONS),
                     lambda: sim.sim_append(gxports.SIM_APPEND_SCANS, scan),
                     lambda: sim.call(gxports.SIM_START_WIFI)):
            self.assertEqual(step().code, 0)
        client = gxclient.GXClient(self.daemon.root, timeout=60)
        self.addCleanup(client.close)
        client.register()
        client.wait_for(STATUS, timeout=60)
        client.subscribe_location(desired_accuracy=-1)
        deadline = time.monotonic() + 120
        fix = None
        while fix is None and time.monotonic() < deadline:
            payload, _ = client.wait_for(LOCATION, timeout=120)
            fix = next((f for f in gxclient.decode_locations(payload["Locations"], payload["LocationCount"])
                        if f["type"] == WIFI), None)
        self.assertIsNotNone(fix, "no Wi-Fi fix from the simulated scan")
        # Within 100 m of the place (about 0.0009 degrees of latitude, 0.0011 of longitude there).
        self.assertLess(abs(fix["latitude"] - SHIPPED_PLACE[0]), 0.0009)
        self.assertLess(abs(fix["longitude"] - SHIPPED_PLACE[1]) * math.cos(math.radians(SHIPPED_PLACE[0])), 0.0009)


if __name__ == "__main__":
    unittest.main()
