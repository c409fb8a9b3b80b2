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
from daemon_start_test import Daemon  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402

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

    def setUp(self):
        prefs = {"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                 "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                 "SimulatedLocationAccuracy": ACCURACY}
        prefs.update(self.PREFS)
        self.daemon = Daemon(prefs)
        self.process = None
        self.clients = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        if self.process is not None:
            if self.process.poll() is None:
                self.process.kill()
            self.process.wait()
            self.process.stderr.close()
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
        deadline = time.monotonic() + 20
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "no channel socket")
            time.sleep(0.02)

    def connect(self):
        client = gxclient.GXClient(self.daemon.root, timeout=20)
        self.clients.append(client)
        client.register()
        client.wait_for(STATUS, timeout=20)
        return client

    def wait_log(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in t for t in self.daemon.texts()):
                return
            time.sleep(0.05)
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
        # No distance limit and a short time-out: deferred without off-boarding...
        client.defer_updates(gxclient.NO_DISTANCE_LIMIT, 1)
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


if __name__ == "__main__":
    unittest.main()
