"""A client session of the built geofixd, driven by tests/gxclient.py.

Each test starts geofixd on its own temporary root whose settings carry a
simulated start-up location. The client is mostly this Python process: it is
authorized through the entitlement registry's pre-authorization grant for its
uid and executable, and without a grant (an executable without bundle is
refused) it is denied. An application's own denial, stored in the clients
store, is tested with the Demo.app client of tests/demo_app.py.
"""
import math
import os
import plistlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cell_location_test import CellLocationTest  # noqa: E402
from daemon_start_test import Daemon, reap  # noqa: E402
import demo_app  # noqa: E402
import gxclient  # noqa: E402
from registration_channel_test import Peer  # noqa: E402
from waiting import eventually  # noqa: E402

LATITUDE, LONGITUDE, ACCURACY = 37.3318, -122.0312, 5.0
LOCATION = "kGXConnectionMessageLocation"
REGISTRATION = "kGXConnectionMessageRegistration"
STATUS = "kGXConnectionMessageAuthorizationStatus"
ERROR = "kGXConnectionMessageError"


def grant_preauthorization(root):
    path = os.path.join(root, "etc", "entitlements.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    grant = {"UID": os.getuid(), "Executable": os.path.realpath("/proc/self/exe"),
             "Entitlements": {"com.zarvo.geofixd.preauthorized": True}}
    with open(path, "wb") as f:
        plistlib.dump({"Grants": [grant]}, f)
    os.chmod(path, 0o644)


class ClientSessionTest(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon({"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                              "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                              "SimulatedLocationAccuracy": ACCURACY})
        self.process = None
        self.clients = []
        self.apps = []

    def tearDown(self):
        for client in self.clients:
            client.close()
        for app in self.apps:
            app.close()
        reap(self.process)
        self.daemon.remove()

    def start(self, authorized):
        if authorized:
            grant_preauthorization(self.daemon.root)
        self.process = self.daemon.start()
        self.daemon.wait_started(self.process)
        # The client manager opens the channel in its own silo.
        path = os.path.join(self.daemon.run_dir, gxclient.SERVICE)
        deadline = time.monotonic() + 60
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, "no channel socket")
            time.sleep(0.02)

    def connect(self):
        client = gxclient.GXClient(self.daemon.root)
        self.clients.append(client)
        return client

    def wait_log(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in t for t in self.daemon.texts()):
                return
            time.sleep(0.05)
        self.fail("no log record containing %r" % text)

    def test_location_before_registration_is_dropped_then_status_follows_the_reply(self):
        self.start(authorized=True)
        client = self.connect()
        client.subscribe_location(10)
        self.wait_log("received kGXConnectionMessageLocation before kGXConnectionMessageRegistration. Ignore it...")
        client.register()
        _, before = client.wait_for(REGISTRATION)
        self.assertEqual(before, [])  # the early subscription was not served
        status, before = client.wait_for(STATUS)
        self.assertEqual(before, [])
        self.assertEqual(status["kGXConnectionMessageStatusKey"], 3)  # AuthorizedAlways
        # Nothing is delivered for the dropped subscription.
        with self.assertRaises(socket.timeout):
            client.wait_for(LOCATION, timeout=1.5)

    def test_ten_huge_message_names_grow_the_log_by_a_few_kilobytes(self):
        self.start(authorized=True)
        client = self.connect()
        client.register()
        client.wait_for(REGISTRATION)
        self.wait_log("Authorization status for")
        log = os.path.join(self.daemon.cache_dir, "geofixd.log")
        name = "kGXConnectionMessage" + "x" * (1 << 20)
        for _ in range(10):
            client.send(name)
        # Handled in order: once this is answered, every name has been logged.
        client.register()
        client.wait_for(REGISTRATION)
        self.wait_log("...(%d bytes)" % len(name))
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = [line for line in f if "xxxxxxxxxx" in line]
        # Each record naming it is short (the last ones may still be in the
        # log's buffer), and the whole log stays far below one name.
        self.assertTrue(lines)
        self.assertLess(max(len(line) for line in lines), 1024)
        self.assertLess(os.path.getsize(log), 256 * 1024)

    def test_authorized_client_receives_the_simulated_location(self):
        self.start(authorized=True)
        client = self.connect()
        client.register()
        client.wait_for(STATUS)
        client.subscribe_location(desired_accuracy=10, distance_filter=-1)
        fixes = []
        began = time.monotonic()
        while len(fixes) < 2:
            payload, skipped = client.wait_for(LOCATION)
            self.assertNotIn(ERROR, [name for name, _ in skipped])
            self.assertEqual(payload["LocationCount"], 1)
            self.assertIs(payload["ForceMapMatching"], False)
            self.assertIs(payload["IsFitnessMatch"], True)
            self.assertNotIn("LocationsPrivate", payload)
            fixes += gxclient.decode_locations(payload["Locations"], payload["LocationCount"])
        for fix in fixes:
            self.assertAlmostEqual(fix["latitude"], LATITUDE, places=9)
            self.assertAlmostEqual(fix["longitude"], LONGITUDE, places=9)
            self.assertEqual(fix["horizontalAccuracy"], ACCURACY)
            # Stamped when sent: within a few seconds of now (reference time).
            self.assertLess(abs(fix["timestamp"] - (time.time() - gxclient.REFERENCE_EPOCH)), 30)
        self.assertLess(time.monotonic() - began, 10)
        self.assertLessEqual(fixes[0]["timestamp"], fixes[1]["timestamp"])
        texts = self.daemon.texts()
        self.assertTrue(any(t.startswith("register for notification, 0, Location, desiredAccuracy, 10.0") for t in texts))

        # Unsubscribed, the stream stops.
        client.subscribe_location(10, subscribe=False)
        self.wait_log("unsubscribing from location")
        deadline = time.monotonic() + 0.5
        while time.monotonic() < deadline:  # what was in flight before the stop
            try:
                client.recv(timeout=0.1)
            except socket.timeout:
                pass
        with self.assertRaises(socket.timeout):
            client.wait_for(LOCATION, timeout=2.5)

    def test_denied_application_gets_the_error_message_on_subscribing_and_no_fix(self):
        # Denied in the clients store before the daemon starts.
        app = demo_app.DemoApp(self.daemon.root, self.daemon.env)
        self.apps.append(app)
        app.create_bundle()
        demo_app.seed_authorization(self.daemon.env, demo_app.BUNDLE_ID, 2)
        self.assertEqual(demo_app.read_store(self.daemon.root)[demo_app.BUNDLE_ID]["Authorization"],
                         demo_app.STORED_DENIED)
        self.start(authorized=False)
        app.announce(self.daemon)
        # One registration, then the subscription (gxclient.py does nothing else).
        client = app.launch_client("--count", "1", "--timeout", "60", daemon=self.daemon)
        self.assertEqual(client.next_line(), "authorization Denied")
        self.assertEqual(client.next_line(), "error 1")
        self.assertIsNone(client.line_within(2.5))  # no fix follows
        texts = self.daemon.texts()
        self.assertIn("Sending denied error message to com.zarvo.demo", [t.rstrip() for t in texts])
        self.assertFalse(any("authorized for location; starting now" in t for t in texts))
        self.assertEqual(demo_app.pending_alert_files(self.daemon.root), [])  # a denial is not asked again
        self.assertEqual(demo_app.read_store(self.daemon.root)[demo_app.BUNDLE_ID]["Authorization"],
                         demo_app.STORED_DENIED)

    def test_a_session_started_in_another_state_names_it(self):
        app = demo_app.DemoApp(self.daemon.root, self.daemon.env)
        self.apps.append(app)
        app.create_bundle()
        self.start(authorized=False)
        app.announce(self.daemon)
        client = app.launch_client("--count", "1", "--timeout", "60", daemon=self.daemon,
                                   state=("suspend", "BackgroundTaskSuspended"))
        self.assertTrue(client.next_line().startswith("authorization "))
        self.wait_log("PAUSE: BATCH: 'com.zarvo.demo' (%d, " % client.process.pid)
        started = [t for t in self.daemon.texts() if "PAUSE: BATCH: 'com.zarvo.demo'" in t]
        self.assertTrue(started[0].rstrip().endswith(") started in unexpected state: BackgroundTaskSuspended"),
                        started)

    def test_executable_without_bundle_or_grant_is_restricted_and_gets_no_fix(self):
        self.start(authorized=False)
        client = self.connect()
        client.register()
        status, _ = client.wait_for(STATUS)
        self.assertEqual(status["kGXConnectionMessageStatusKey"], 1)  # Restricted: nobody can allow it
        client.subscribe_location(10)
        self.wait_log("is subscribing to notification kGXConnectionMessageLocation")
        deadline = time.monotonic() + 2.5
        while time.monotonic() < deadline:
            try:
                message = client.recv(timeout=max(0.01, deadline - time.monotonic()))
            except socket.timeout:
                break
            self.assertIsNotNone(message, "daemon closed the connection")
            self.assertNotEqual(message[0], LOCATION)

    def test_accuracy_reduction_coarsens_only_the_client_that_asked(self):
        shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "geofixd", "Support", "DARmap.plist")
        with open(shipped, "rb") as f:
            step = plistlib.load(f)["0"]  # no Wi-Fi tiles yet: every fix counts 0 access points
        support = os.path.join(self.daemon.root, "System/Library/Frameworks/Geofixer.framework/Support")
        os.makedirs(support, exist_ok=True)
        shutil.copy(shipped, os.path.join(support, "DARmap.plist"))
        self.start(authorized=True)
        coarse, plain = self.connect(), self.connect()
        for client, reduction in ((coarse, True), (plain, False)):
            client.register()
            client.wait_for(STATUS)
            client.subscribe_location(desired_accuracy=10, accuracy_reduction=reduction)
        for client, reduction in ((coarse, True), (plain, False)):
            payload, _ = client.wait_for(LOCATION)
            fix = gxclient.decode_locations(payload["Locations"], payload["LocationCount"])[0]
            if not reduction:
                self.assertEqual((fix["latitude"], fix["longitude"], fix["horizontalAccuracy"]),
                                 (LATITUDE, LONGITUDE, ACCURACY))
                continue
            for value, precise in ((fix["latitude"], LATITUDE), (fix["longitude"], LONGITUDE)):
                self.assertAlmostEqual(value / step, round(value / step), places=6)
                self.assertLessEqual(abs(value - precise), step / 2 + 1e-9)
            self.assertAlmostEqual(fix["horizontalAccuracy"], math.sqrt(ACCURACY ** 2 + step ** 2 * 5e9), places=6)
        self.wait_log("DAR: applying new quantization")
        # The precise position stays in the daemon's own log file.
        self.wait_log("DAR: original location: %.8f" % LATITUDE)

    def test_the_precise_client_leaving_stops_no_provider_the_other_runs_on(self):
        self.start(authorized=True)
        best, hundred = self.connect(), self.connect()
        for client, accuracy in ((hundred, 500), (best, -1)):
            client.register()
            client.wait_for(STATUS)
            client.subscribe_location(desired_accuracy=accuracy)
        for client in (hundred, best):
            client.wait_for(LOCATION)
        lines = lambda: CellLocationTest.lines(self, self.daemon, "LOCATION")  # noqa: E731
        mark = len(lines())
        best.subscribe_location(-1, subscribe=False)
        after = lambda: [line for line in lines()[mark:] if line.startswith("After unregister")]  # noqa: E731
        self.assertTrue(eventually(after), lines()[mark:])
        # Down from the precise level to the one the other client asked for,
        # without a moment at none: its providers keep running.
        self.assertEqual(after()[0], "After unregister, required granularity is 1; active granularity is 1")
        self.assertFalse([line for line in lines()[mark:] if line.startswith("stopping ")], lines()[mark:])
        hundred.wait_for(LOCATION)

    def test_command_line_prints_the_delivered_fixes(self):
        self.start(authorized=True)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gxclient.py")
        run = subprocess.run([sys.executable, script, "--root", self.daemon.root, "--count", "1", "--timeout", "15"],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertIn("authorization AuthorizedAlways", lines)
        fix = [line for line in lines if line.startswith("fix ")]
        self.assertEqual(len(fix), 1, lines)
        self.assertIn("lat=%.8f lon=%.8f acc=%.2f time=" % (LATITUDE, LONGITUDE, ACCURACY), fix[0])


class ListeningClientTest(unittest.TestCase):
    """The command-line client's loop against a daemon stand-in written here."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="gx_listen.")
        os.makedirs(os.path.join(self.root, "run"))
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(os.path.join(self.root, "run", gxclient.SERVICE))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.interval = gxclient.WATCHDOG_SECONDS

    def tearDown(self):
        gxclient.WATCHDOG_SECONDS = self.interval
        self.listener.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def test_a_listening_client_keeps_sending_the_watchdog(self):
        # Minutes apart in use; close together here, so that the second comes soon.
        gxclient.WATCHDOG_SECONDS = 0.05
        client = gxclient.GXClient(self.root)
        args = types.SimpleNamespace(accuracy=10.0, distance_filter=-1.0, count=0, timeout=0, accuracy_reduction=False,
                                     request_authorization=None, pauses_automatically=None)
        result = []
        loop = threading.Thread(target=lambda: result.append(gxclient.listen(client, args)))
        loop.start()
        peer = Peer(self.listener.accept()[0])
        names = []
        try:
            while names.count(gxclient.WATCHDOG_MESSAGE) < 2:
                message = peer.recv()
                self.assertIsNotNone(message, names)
                names.append(message[1])
        finally:
            peer.close()  # the daemon is gone: the loop ends
            loop.join(60)
            client.close()
        self.assertEqual(names[:2], [gxclient.REGISTRATION_MESSAGE, gxclient.LOCATION_MESSAGE])
        self.assertEqual(result, [1])

    def test_a_time_out_within_a_frame_keeps_its_bytes(self):
        client = gxclient.GXClient(self.root)
        peer, _ = self.listener.accept()
        try:
            info = plistlib.dumps({"kGXConnectionMessageStatusKey": 3}, fmt=plistlib.FMT_BINARY)
            body = gxclient.STATUS_MESSAGE.encode() + info
            frame = gxclient.HEADER.pack(gxclient.MAGIC, len(body), 1, 1, len(gxclient.STATUS_MESSAGE), 1) + body
            for cut in (10, gxclient.HEADER.size + 5):
                peer.sendall(frame[:cut])
                with self.assertRaises(socket.timeout):
                    client.recv(timeout=0.05)
                peer.sendall(frame[cut:])
                self.assertEqual(client.recv(timeout=60),
                                 (gxclient.STATUS_MESSAGE, {"kGXConnectionMessageStatusKey": 3}))
        finally:
            peer.close()
            client.close()


class RecordDecodingTest(unittest.TestCase):
    def test_partial_records_and_counts_that_disagree_are_refused(self):
        record = gxclient.LOCATION.pack(1, LATITUDE, LONGITUDE, ACCURACY, 0, -1, -1, -1, -1, -1, 1000.5, 0, -1, 1,
                                        0, 0, -1, 0, 0, 1)
        fixes = gxclient.decode_locations(record * 2, 2)
        self.assertEqual([f["latitude"] for f in fixes], [LATITUDE, LATITUDE])
        self.assertEqual(fixes[1]["timestamp"], 1000.5)
        for data, count in ((record[:135], None), (record + b"\0", None), (record, 2)):
            with self.assertRaises(gxclient.ProtocolError):
                gxclient.decode_locations(data, count)


if __name__ == "__main__":
    unittest.main()
