"""Session configuration of the built geofixd: deferred updates, automatic
pausing and region requests, driven by tests/gxclient.py.

Each test starts geofixd on its own temporary root with a simulated location
and pre-authorizes this process (as tests/client_session_test.py does). The
batching device is a test-root device-information file naming a box whose
row supports batched locations; without it the daemon runs as the simulated
TV device, which does not.
"""
import os
import plistlib
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from client_session_test import grant_preauthorization  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import demo_app  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

LATITUDE, LONGITUDE, ACCURACY = 37.3318, -122.0312, 5.0
LOCATION = gxclient.LOCATION_MESSAGE
STATUS = gxclient.STATUS_MESSAGE
BATCH = gxclient.BATCH_MESSAGE
AUTOPAUSE = gxclient.AUTOPAUSE_STATUS_MESSAGE
ERROR_KEY = "kGXConnectionMessageErrorKey"
# A box whose row of the device table supports batched locations.
BATCHING_DEVICE = {"IsSimulator": False, "HardwareModel": "J99AP", "DeviceTypes": ["TV13,1"]}


class SessionDaemon(unittest.TestCase):
    PREFS = {}

    def daemon_prefs(self):
        prefs = {"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                 "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                 "SimulatedLocationAccuracy": ACCURACY}
        prefs.update(self.PREFS)
        return prefs

    def setUp(self):
        self.daemon = Daemon(self.daemon_prefs())
        self.process = None
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        reap(self.process)
        self.daemon.remove()

    def write_root_plist(self, relative, value):
        path = os.path.join(self.daemon.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            plistlib.dump(value, f)

    def start(self, device=None, grants=None):
        if device is not None:
            self.write_root_plist("System/Library/DeviceInfo/DeviceInfo.plist", device)
        grant_preauthorization(self.daemon.root)
        if grants:
            path = os.path.join(self.daemon.root, "etc", "entitlements.plist")
            with open(path, "rb") as f:
                registry = plistlib.load(f)
            registry["Grants"][0]["Entitlements"].update(grants)
            with open(path, "wb") as f:
                plistlib.dump(registry, f)
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        path = os.path.join(self.daemon.run_dir, gxclient.SERVICE)
        self.assertTrue(eventually(lambda: os.path.exists(path)), "no channel socket")

    def connect(self):
        client = gxclient.GXClient(self.daemon.root, timeout=20)
        self.clients.append(client)
        client.register()
        client.wait_for(STATUS, timeout=20)
        return client

    def wait_log(self, text, timeout=60):
        if not eventually(lambda: any(text in t for t in self.daemon.texts()), timeout):
            self.fail("no log record containing %r" % text)

    def end_codes(self, client, count, timeout=20):
        """The end codes of the next `count` deferral messages."""
        codes = []
        while len(codes) < count:
            payload, _ = client.wait_for(BATCH, timeout=timeout)
            codes.append(payload[ERROR_KEY])
        return codes

    def located(self, client, accuracy=10.0, distance_filter=-1.0):
        client.subscribe_location(accuracy, distance_filter)
        client.wait_for(LOCATION, timeout=20)


class DeferredUpdatesTest(SessionDaemon):
    def test_the_default_device_does_not_batch(self):
        self.start()
        client = self.connect()
        self.located(client)
        client.defer_updates(500, 600)
        self.assertEqual(self.end_codes(client, 1), [11])

    def test_each_refusal_ends_with_its_code_and_an_expired_deferral_with_minus_one(self):
        self.start(device=BATCHING_DEVICE)
        client = self.connect()
        # Not receiving locations.
        client.defer_updates(500, 600)
        self.assertEqual(self.end_codes(client, 1), [12])
        # Coarse accuracy: not the finest level.
        client.subscribe_location(3000)
        self.wait_log("register for notification, 2, LocationCoarse")
        client.defer_updates(500, 600)
        self.assertEqual(self.end_codes(client, 1), [13])
        # A distance filter.
        client.subscribe_location(10, distance_filter=50)
        self.wait_log("register for notification, 0, Location")
        client.defer_updates(500, 600)
        self.assertEqual(self.end_codes(client, 1), [14])
        client.subscribe_location(10)
        client.wait_for(LOCATION)
        # A time-out of zero has already expired.
        client.defer_updates(500, 0)
        self.assertEqual(self.end_codes(client, 1), [-1])
        # A finite distance needs a running odometer, which this device has not.
        client.defer_updates(500, 600)
        self.assertEqual(self.end_codes(client, 1), [11])
        self.wait_log("BATCH: odometer is not running")
        # No distance limit and a time-out under the off-boarding one: deferred
        # without off-boarding (long enough not to expire before the next request,
        # which would end it with -1 instead)...
        client.defer_updates(gxclient.NO_DISTANCE_LIMIT, 20)
        self.wait_log("BATCH: scheduled batch exit but not off-boarding")
        # ... a new request while it runs ends it with 15 first ...
        client.defer_updates(gxclient.NO_DISTANCE_LIMIT, 0)
        self.assertEqual(self.end_codes(client, 2), [15, -1])
        # ... and the first fix after the exit time ends it.
        client.defer_updates(gxclient.NO_DISTANCE_LIMIT, 1)
        self.wait_log("BATCH: scheduled batch exit but not off-boarding")
        payload, before = client.wait_for(BATCH, timeout=30)
        self.assertEqual(payload[ERROR_KEY], -1)
        self.wait_log("BATCH: successfully ended for")


class AutomaticPausingTest(SessionDaemon):
    """Demo.app, authorized always, asks for automatic pausing (mode 5) and is
    put in the background through gx-apps; the mock provider's state comes
    through routine 36, which this process is entitled to call."""
    PREFS = {"GXAutopauseProvider.Mock": True, "GXDaemonClient.AutopauseThreshold": 1}

    def launch(self, registers=True):
        app = demo_app.DemoApp(self.daemon.root, self.daemon.env)
        self.addCleanup(app.close)
        app.create_bundle()
        info = os.path.join(app.bundle, "Info.plist")
        with open(info, "rb") as f:
            keys = plistlib.load(f)
        keys["GXLocationAlwaysUsageDescription"] = demo_app.PURPOSE  # always may be asked for
        with open(info, "wb") as f:
            plistlib.dump(keys, f)
        demo_app.seed_authorization(self.daemon.env, demo_app.BUNDLE_ID, 3)
        self.start(grants={"com.zarvo.geofixd.mock_testing": True})
        app.announce(self.daemon)
        client = app.launch_client("--accuracy", "10", "--pauses-automatically", "5", "--timeout", "120",
                                   daemon=self.daemon)
        self.assertEqual(client.next_line(), "authorization AuthorizedAlways")
        self.assertTrue(client.next_line().startswith("fix "))
        if registers:
            self.wait_log("Client com.zarvo.demo registered for autopause notifications")
        pid = client.process.pid
        demo_app.run_tool(app.env, demo_app.GX_APPS, "background", demo_app.BUNDLE_ID, str(pid))
        self.wait_log("PAUSE: Client com.zarvo.demo entered background")
        port = gxports.PortClient(self.daemon.root, gxports.SYNCHRONOUS)
        self.addCleanup(port.close)
        return client, port

    def next_non_fix(self, client, timeout):
        """The next line that is not a fix, or None when none comes within `timeout`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = client.line_within(max(0.05, deadline - time.monotonic()))
            if line is not None and not line.startswith("fix "):
                return line
        return None

    def test_a_background_client_is_paused_by_the_provider_and_its_fixes_stop(self):
        client, port = self.launch()
        state = plistlib.dumps({"other": True})
        # The threshold counts from the background entry: the provider's state
        # is offered again until it has passed.
        line = None
        deadline = time.monotonic() + 60
        while line is None and time.monotonic() < deadline:
            self.assertEqual(port.set_autopause_state(state).code, 0)
            line = self.next_non_fix(client, 0.5)
        self.assertEqual(line, "autopause paused=True forced=False")
        self.wait_log("PAUSE: Pausing client 'com.zarvo.demo'")
        # What was sent before the pause may still be on its way; then nothing.
        while client.line_within(0.5) is not None:
            pass
        self.assertIsNone(client.line_within(2.5))

    def test_the_override_off_never_sends_a_status(self):
        self.daemon.remove()
        self.daemon = Daemon(dict(self.daemon_prefs(), AutoPauseOverride=1))
        client, port = self.launch(registers=False)
        state = plistlib.dumps({"other": True})
        for _ in range(6):
            self.assertEqual(port.set_autopause_state(state).code, 0)
            self.assertIsNone(self.next_non_fix(client, 0.5))
        self.wait_log("PAUSE: Override AutoPause to Off for all clients")
        self.wait_log("PAUSE: Mocking state:")
        self.assertFalse(any("registered for autopause notifications" in t for t in self.daemon.texts()))
        self.assertTrue(client.next_line().startswith("fix "))  # still delivered


class RegionRequestsTest(SessionDaemon):
    UUID = "E2C56DB5-DFFB-48D2-B060-D0F5A71096E0"

    def count(self, text):
        return sum(1 for t in self.daemon.texts() if text in t)

    def test_ranging_refusals(self):
        self.start()
        client = self.connect()
        # Ranging any beacon needs its entitlement; the other entry is kept.
        client.range_beacons([{"identifier": "any", "uuid": self.UUID, "definition": 0},
                              {"identifier": "door", "uuid": self.UUID, "major": 7, "definition": 3}])
        payload, _ = client.wait_for(gxclient.RANGING_ERROR_MESSAGE)
        self.assertEqual(payload["kGXConnectionMessageNameKey"], "any")
        self.assertEqual(payload["kGXConnectionMessageErrorKey"], 1)
        self.wait_log("Ranging any region,any, requires an entitlement.")
        self.wait_log("is subscribing to notification kGXConnectionMessageRanging")
        with self.assertRaises(socket.timeout):
            client.wait_for(gxclient.RANGING_ERROR_MESSAGE, timeout=1)
        # A missing option key ends the request before ranging is stopped or restarted.
        stops = self.count("Stopping ranging.")
        client.range_beacons([{"identifier": "door", "uuid": self.UUID}, {"identifier": "hall", "uuid": self.UUID}],
                             options={"kGXConnectionMessageNotifyOnEntryKey": True})
        self.wait_log("Couldn't get value for key kGXConnectionMessageNotifyOnExitKey")
        client.register()  # answered in order: the ranging message was handled before
        client.wait_for(gxclient.REGISTRATION_MESSAGE)
        self.assertEqual(self.count("Couldn't get value for key kGXConnectionMessageNotifyOnExitKey"), 1)
        self.assertEqual(self.count("Stopping ranging."), stops)

    def test_region_monitoring_refusals(self):
        self.start()
        client = self.connect()
        client.monitor_beacon_region("lobby", "not-a-uuid")
        self.wait_log("Invalid beacon region request [")
        client.monitor_circular_region("home", LATITUDE, LONGITUDE, 200, on_behalf_of="com.example.other")
        self.wait_log("does not have appropriate entitlement to act as a proxy service to com.example.other")
        client.register()
        client.wait_for(gxclient.REGISTRATION_MESSAGE)
        self.assertEqual(self.count("subscribing to notification kGXConnectionMessageRegionMonitoring"), 0)
        self.assertEqual(self.count("Adding geographic fence"), 0)
        # The client's own circular region is recorded (the fence manager is not vended here).
        client.monitor_circular_region("home", LATITUDE, LONGITUDE, 200)
        self.wait_log("is subscribing to notification kGXConnectionMessageRegionMonitoring")


if __name__ == "__main__":
    unittest.main()
