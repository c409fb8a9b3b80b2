"""The numbered routines of the built geofixd, called through tests/gxports.py.

Each test class starts geofixd on its own temporary root. The caller is this
Python process; its entitlements are grants for its uid and executable in
<root>/etc/entitlements.plist, rewritten between steps (the daemon reads the
registry on every question). A second caller runs as uid 65534.
"""
import json
import os
import plistlib
import sqlite3
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from daemon_start_test import NOTIFY_TOOL, Daemon  # noqa: E402
import demo_app  # noqa: E402
import gxclient  # noqa: E402
import gxports  # noqa: E402
from waiting import eventually  # noqa: E402

LATITUDE, LONGITUDE, ACCURACY = 37.3318, -122.0312, 5.0
SELF = os.path.realpath("/proc/self/exe")
TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
NOBODY = 65534


def grant(root, *entitlements, uid=None, executable=SELF):
    path = os.path.join(root, "etc", "entitlements.plist")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    grants = [{"UID": os.getuid() if uid is None else uid, "Executable": executable,
               "Entitlements": {name: True for name in entitlements}}]
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        plistlib.dump({"Grants": grants}, f)
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


class RoutineDaemon(unittest.TestCase):
    PREFS = {}
    FOR_OTHER_USERS = False

    @classmethod
    def setUpClass(cls):
        prefs = {"AutoShutdownDelay": -1, "LocationServicesEnabledIn8_0": True,
                 "SimulatedLocationLatitude": LATITUDE, "SimulatedLocationLongitude": LONGITUDE,
                 "SimulatedLocationAccuracy": ACCURACY}
        prefs.update(cls.PREFS)
        cls.daemon = Daemon(prefs, cls.FOR_OTHER_USERS)
        cls.prepare(cls.daemon.root)
        cls.process = cls.daemon.start()
        cls.daemon.wait_started(cls.process)
        channel = os.path.join(cls.daemon.run_dir, gxclient.SERVICE)
        if not eventually(lambda: os.path.exists(channel)):
            raise AssertionError("no channel socket")

    @classmethod
    def prepare(cls, root):
        pass

    @classmethod
    def tearDownClass(cls):
        if cls.process.poll() is None:
            cls.process.kill()
        cls.process.wait()
        cls.process.stderr.close()
        cls.daemon.remove()

    def port(self, name=gxports.SYNCHRONOUS):
        client = gxports.PortClient(self.daemon.root, name)
        self.addCleanup(client.close)
        return client

    def grant(self, *entitlements):
        grant(self.daemon.root, *entitlements)

    def count(self, text):
        return sum(1 for t in self.daemon.texts() if text in t)

    def wait_log(self, text, timeout=60):
        self.assertTrue(eventually(lambda: self.count(text) > 0, timeout), "no log record containing %r" % text)

    def waiter(self, name):
        w = subprocess.Popen([NOTIFY_TOOL, "wait", name, "60"], env=self.daemon.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (w.poll() is None and w.kill(), w.wait(), w.stdout.close()))
        self.assertEqual(w.stdout.readline().strip(), "waiting")
        return w

    def prefs(self, domain):
        path = os.path.join(self.daemon.root, "var/mobile/Library/Preferences", domain + ".plist")
        with open(path, "rb") as f:
            return plistlib.load(f)


class AuthorizationAndLocationTest(RoutineDaemon):
    def test_authorizing_a_bundle_then_reading_its_status_and_location(self):
        app = demo_app.DemoApp(self.daemon.root, self.daemon.env)
        self.addCleanup(app.close)
        app.create_bundle()
        # An application that explains "always" may be authorized always.
        info = os.path.join(app.bundle, "Info.plist")
        with open(info, "rb") as f:
            keys = plistlib.load(f)
        keys["GXLocationAlwaysUsageDescription"] = demo_app.PURPOSE
        with open(info, "wb") as f:
            plistlib.dump(keys, f)
        app.announce(self.daemon)
        p = self.port()

        self.grant()  # nothing granted: refused, nothing changes
        self.assertEqual(p.set_authorization_status_by_type(demo_app.BUNDLE_ID, "", 3).code, 5)
        self.wait_log("Entitlement com.zarvo.geofixd.authorizeapplications required to use "
                      "_GXDaemonSetAuthorizationStatusByType")
        self.grant("com.zarvo.geofixd.authorizeapplications")
        for status in (1, 5):
            self.assertEqual(p.set_authorization_status_by_type(demo_app.BUNDLE_ID, "", status).code, 5)
            self.wait_log("Invalid authorization value %d" % status)
        self.assertEqual(p.set_authorization_status_by_type("", "", 1).code, 5)
        self.wait_log("Must provide a bundle identifier or bundle path")
        self.assertEqual(app.register_once(), 0)  # still not determined
        self.assertEqual(p.set_authorization_status_by_type(demo_app.BUNDLE_ID, "", 3).code, 0)
        self.assertEqual(app.register_once(), 3)  # the application connects AuthorizedAlways

        # Naming another client needs the effective-bundle entitlement.
        self.assertEqual(p.get_authorization_status(demo_app.BUNDLE_ID).code, 5)
        own = p.get_authorization_status()
        self.assertEqual((own.code, own.size), (0, 40))
        self.grant("com.zarvo.geofixd.effective_bundle")
        status = p.get_authorization_status(demo_app.BUNDLE_ID)
        self.assertEqual((status.code, status.size, status.u32()), (0, 40, 3))
        for_services = p.get_authorization_status_for_service(demo_app.BUNDLE_ID, "", 0x1)
        self.assertEqual((for_services.code, for_services.size), (0, 40))
        self.wait_log("Authorization status for ")

        # A fix for the location controller to keep: this process, preauthorized, asks for one.
        self.grant("com.zarvo.geofixd.preauthorized")
        with gxclient.GXClient(self.daemon.root) as client:
            client.register()
            client.subscribe_location(desired_accuracy=10)
            client.wait_for(gxclient.LOCATION_MESSAGE, timeout=60)

        # Without a session and without preauthorization: the stored result decides.
        self.grant("com.zarvo.geofixd.effective_bundle")
        reply = p.get_location(demo_app.BUNDLE_ID)
        self.assertEqual((reply.code, reply.size), (0, 176))
        fix = reply.location()
        self.assertEqual((fix["latitude"], fix["longitude"], fix["horizontalAccuracy"]), (LATITUDE, LONGITUDE, ACCURACY))
        reduced = p.get_location(demo_app.BUNDLE_ID, reduced=True).location()
        self.assertNotEqual((reduced["latitude"], reduced["longitude"]), (LATITUDE, LONGITUDE))
        self.assertLess(abs(reduced["latitude"] - LATITUDE), 1.0)
        self.assertGreater(reduced["horizontalAccuracy"], ACCURACY)

        refused = p.get_location("com.zarvo.nobody")
        self.assertEqual((refused.code, refused.size), (5, 36))
        self.wait_log("MiG GetLocation rejected for 'com.zarvo.nobody(")
        self.wait_log("no way to establish effective authorization")

        # The boolean form, then a reset of every client.
        self.grant("com.zarvo.geofixd.authorizeapplications", "com.zarvo.geofixd.effective_bundle")
        self.assertEqual(p.set_authorization_status(demo_app.BUNDLE_ID, "", False).code, 0)
        self.assertEqual(p.get_authorization_status(demo_app.BUNDLE_ID).u32(), 2)
        self.assertEqual(p.call(gxports.RESET_ALL_CLIENTS).code, 0)
        self.assertEqual(p.get_authorization_status(demo_app.BUNDLE_ID).u32(), 0)

    def test_a_bundle_identifier_spelled_as_a_client_key_names_no_client(self):
        # Such an identifier is not taken as a bundle; what would be left is the
        # name every process the daemon cannot identify shares.
        p = self.port()
        self.grant("com.zarvo.geofixd.authorizeapplications", "com.zarvo.geofixd.effective_bundle")
        for identifier in ("com.zarvo.geofixd.executable-", "com.zarvo.geofixd.bundle-/Applications/Maps.app"):
            self.assertEqual(p.set_authorization_status_by_type(identifier, "", 3).code, 5, identifier)
            self.assertEqual(p.set_authorization_status(identifier, "", True).code, 5, identifier)
            self.assertEqual(p.get_authorization_status(identifier).code, 5, identifier)
            self.assertEqual(p.get_location(identifier).code, 5, identifier)
        self.wait_log("_GXDaemonSetAuthorizationStatusByType: bundle identifier 'com.zarvo.geofixd.executable-' "
                      "names no client")

    def test_an_authorization_no_record_can_keep_is_no_success(self):
        # The clients store holds text keys only: a name that is not UTF-8 has no record to hold its status.
        p = self.port()
        self.grant("com.zarvo.geofixd.authorizeapplications")
        for identifier, path in ((b"com.example.\xff", b""), (b"", b"/opt/\xfe/Tool.app")):
            self.assertEqual(p.set_authorization_status_by_type(identifier, path, 3).code, 5, (identifier, path))
            self.assertEqual(p.set_authorization_status(identifier, path, True).code, 5, (identifier, path))

    def test_property_list_queries_and_the_status_indicator(self):
        p = self.port(gxports.SPI)
        self.grant("com.zarvo.geofixd.status", "com.zarvo.geofixd.authorizeapplications")
        technologies = p.call(gxports.GET_TECHNOLOGIES_IN_USE)
        self.assertEqual((technologies.code, technologies.size), (0, 56))
        self.assertIsInstance(plistlib.loads(technologies.block), list)
        regions = p.get_monitored_regions()
        self.assertEqual(regions.plist(), {"kGXConnectionMessageBeaconRegionKey": {}})
        self.assertEqual(p.set_authorization_status_by_type("com.zarvo.listed", "", 4).code, 0)
        apps = p.call(gxports.GET_APPS_USING_LOCATION)
        self.assertEqual((apps.code, apps.size), (0, 56))
        self.assertIn("com.zarvo.listed", apps.plist())

        state = p.call(gxports.GET_STATUS_BAR_ICON_STATE)
        self.assertEqual((state.code, state.size), (0, 40))
        for visible in (False, True):
            self.assertEqual(p.set_status_bar_icon_enabled(2, visible).code, 0)
            self.assertTrue(eventually(lambda: p.get_status_bar_icon_enabled(2).u8() == visible))
        self.assertTrue(eventually(lambda: "StatusBarIconStates" in self.prefs("com.zarvo.geofixd")))


class AppsUsingLocationTest(RoutineDaemon):
    @classmethod
    def prepare(cls, root):
        # A system service among the location bundles: a client record at start, with no authorization in it.
        bundle = os.path.join(root, "System/Library/LocationBundles/Seek.bundle")
        os.makedirs(bundle)
        with open(os.path.join(bundle, "Info.plist"), "wb") as f:
            plistlib.dump({"GXSystemService": True}, f)

    def test_no_client_with_an_authorization_is_an_empty_list(self):
        p = self.port()
        self.grant("com.zarvo.geofixd.status")
        apps = p.call(gxports.GET_APPS_USING_LOCATION)
        self.assertEqual((apps.code, apps.size), (0, 56))
        self.assertEqual(apps.plist(), {})


class RestrictedAuthorizationTest(RoutineDaemon):
    @classmethod
    def prepare(cls, root):
        # Parental controls that restrict location: client states are frozen.
        path = os.path.join(root, "var/mobile/Library/Preferences/com.zarvo.homeboard.plist")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            plistlib.dump({"HBParentalControlsEnabled": True, "HBParentalControlsCapabilities": ["location"]}, f,
                          fmt=plistlib.FMT_BINARY)

    def test_a_frozen_authorization_is_no_success(self):
        p = self.port()
        self.grant("com.zarvo.geofixd.authorizeapplications", "com.zarvo.geofixd.effective_bundle")
        before = p.get_authorization_status("com.zarvo.frozen").u32()
        self.assertEqual(p.set_authorization_status_by_type("com.zarvo.frozen", "", 3).code, 5)
        self.assertEqual(p.set_authorization_status("com.zarvo.frozen", "", True).code, 5)
        self.wait_log("location services settings are frozen by restrictions - denying com.zarvo.frozen")
        self.assertEqual(p.get_authorization_status("com.zarvo.frozen").u32(), before)


class SwitchesAndDefaultsTest(RoutineDaemon):
    def test_location_services_off_drops_sessions_and_writes_both_domains(self):
        self.grant("com.zarvo.geofixd.preauthorized")
        session = gxclient.GXClient(self.daemon.root)
        self.addCleanup(session.close)
        session.register()
        session.wait_for("kGXConnectionMessageRegistration")
        p = self.port()
        self.assertEqual(p.set_location_services_enabled(False).code, 5)  # not entitled
        self.assertEqual(p.get_location_services_state().u8(), 1)

        self.grant("com.zarvo.geofixd.authorizeapplications")
        posted = self.waiter("com.zarvo.geofixd/Prefs")
        self.assertEqual(p.set_location_services_enabled(False).code, 0)
        self.assertEqual(posted.wait(timeout=60), 0)
        self.assertEqual(self.prefs("com.zarvo.geofixd")["LocationServicesEnabledIn8_0"], 0)
        self.assertEqual(self.prefs("com.zarvo.geofixd.notbackedup")["LocationServicesEnabledIn8.0"], 0)
        self.assertTrue(eventually(lambda: p.get_location_services_state().u8() == 0))
        # The session is dropped.
        while True:
            message = session.recv(timeout=60)
            if message is None:
                break
        self.wait_log("is setting location services to disabled")

        self.assertEqual(p.set_location_services_enabled(True).code, 0)
        self.assertTrue(eventually(lambda: p.get_location_services_state().u8() == 1))

    def test_private_mode_is_stored_once(self):
        p = self.port()
        self.assertEqual(p.set_private_mode(True).code, 5)
        self.wait_log("Entitlement com.zarvo.Geofixer.PrivateMode required to use _GXDaemonSetPrivateMode")
        self.grant("com.zarvo.Geofixer.PrivateMode")
        for _ in range(2):
            self.assertEqual(p.set_private_mode(True).code, 0)
        self.assertEqual(self.daemon.cache()["PrivateMode"], 1)
        mode = p.get_private_mode()
        self.assertEqual((mode.code, mode.size, mode.u8()), (0, 40, 1))
        # Records reach the file in order: once the read is there, so is every change.
        self.wait_log("Enabled is 1")
        self.assertEqual(self.count("private mode set to 1"), 1)
        self.assertEqual(p.set_private_mode(False).code, 0)
        self.assertEqual(self.daemon.cache()["PrivateMode"], 0)

    def test_gesture_switch_and_defaults(self):
        p = self.port()
        self.grant("com.zarvo.geofixd.authorizeapplications", "com.zarvo.geofixd.defaults_access")
        self.assertEqual(p.set_gesture_service_enabled(False).code, 0)
        self.assertEqual(p.get_gesture_service_enabled().u8(), 0)
        self.assertEqual(self.prefs("com.zarvo.geofixd")["GestureServiceEnabled"], 0)
        self.wait_log("submitting metric a0007 for")

        value = {"Mode": "test", "Levels": [1, 2, 3]}
        self.assertEqual(p.set_default("RoutineTestDefault", plistlib.dumps(value, fmt=plistlib.FMT_BINARY)).code, 0)
        reply = p.get_default("RoutineTestDefault")
        self.assertEqual((reply.code, reply.size, len(reply.data)), (0, 56, 56 + len(reply.block)))
        self.assertTrue(reply.block.startswith(b"bplist00"))
        self.assertEqual(plistlib.loads(reply.block), value)
        # Bytes that are no property list change nothing.
        self.assertEqual(p.set_default("RoutineTestDefault", b"not a plist").code, 5)
        self.assertEqual(p.get_default("RoutineTestDefault").plist(), value)
        # Nor does a property list as deep as one may be: under its key in the settings file it is one level too
        # deep for the file to be read back.
        deepest = 1
        for _ in range(256):
            deepest = [deepest]
        self.assertEqual(p.set_default("RoutineTestDefault", plistlib.dumps(deepest, fmt=plistlib.FMT_BINARY)).code, 5)
        self.assertEqual(p.get_default("RoutineTestDefault").plist(), value)
        # So does a command line whose value is no JSON: bad usage, not a traceback.
        for text in ("not json", "1" + "0" * 30):
            refused = subprocess.run([sys.executable, os.path.join(TESTS_DIR, "gxports.py"), "--root", self.daemon.root,
                                      "set-default", "RoutineTestDefault", text], capture_output=True, text=True,
                                     timeout=120)
            self.assertEqual(refused.returncode, 2, refused.stderr)
            self.assertIn("usage", refused.stderr)
            self.assertNotIn("Traceback", refused.stderr)
        self.assertEqual(p.get_default("RoutineTestDefault").plist(), value)
        absent = p.get_default("RoutineTestAbsent")
        self.assertEqual((absent.code, absent.size, absent.block), (0, 56, b""))
        # A pass phrase never leaves the daemon, at any depth; what is beside it does.
        identity = {"Path": "/var/identity.p12", "Password": "hunter2", "Nested": [{"Password": "s3cr3t", "Kept": 1}]}
        self.assertEqual(p.set_default("Identity", plistlib.dumps(identity, fmt=plistlib.FMT_BINARY)).code, 0)
        self.assertEqual(p.get_default("Identity").plist(), {"Path": "/var/identity.p12", "Password": "<redacted>",
                                                             "Nested": [{"Password": "<redacted>", "Kept": 1}]})
        # Nor does the transit manifest key, asked for by its own key.
        key = "31415926535897932384626433832795"
        self.assertEqual(p.set_default("TransitManifestKey", plistlib.dumps(key, fmt=plistlib.FMT_BINARY)).code, 0)
        self.assertEqual(p.get_default("TransitManifestKey").plist(), "<redacted>")

    def test_a_default_of_the_largest_block_comes_back_whole(self):
        p = self.port()
        self.grant("com.zarvo.geofixd.defaults_access")
        # A property list of exactly 1 MiB, the most a request carries: its reply is one datagram of some
        # five times the socket's default send buffer, and longer than 1 MiB.
        length = (1 << 20) - 64
        while len(plistlib.dumps(bytes(length), fmt=plistlib.FMT_BINARY)) < (1 << 20):
            length += 1
        value = bytes(i * 13 % 251 for i in range(length))
        block = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
        self.assertEqual(len(block), 1 << 20)
        self.assertEqual(p.set_default("RoutineTestLargeDefault", block).code, 0)
        reply = p.get_default("RoutineTestLargeDefault")
        self.assertEqual((reply.code, reply.u32(52), len(reply.data)), (0, len(reply.block), 56 + len(reply.block)))
        self.assertGreater(len(reply.data), 1 << 20)
        self.assertEqual(reply.plist(), value)
        # The connection serves on.
        self.assertEqual(p.ping().code, 0)

    def test_motion_calibration_and_gps_routines_without_their_services(self):
        p = self.port()
        self.grant("com.zarvo.geofixd.configure", "com.zarvo.geofixd.rebuild_gytt", "com.zarvo.geofixd.status",
                   "com.zarvo.geofixd.gpstimeoffset", "com.zarvo.geofixd.mock_testing")
        report = p.control_plane_status_report()
        self.assertEqual((report.code, report.size), (6, 36))
        cases = [
            ("bias fit", p.call(gxports.GYRO_GET_BIAS_FIT, struct.pack("<f", 20.0)), 5),
            ("insert", p.call(gxports.GYRO_INSERT, struct.pack("<f", 20.0) + gxports.triple(0, 0, 0) * 2), 5),
            ("gyro copy", p.gyro_copy("backup"), 5),
            ("gyro copy elsewhere", p.gyro_copy("../x"), 5),
            ("wipe", p.call(gxports.GYRO_WIPE), 5),
            ("temperatures", p.call(gxports.GYRO_GET_NUM_TEMPERATURES), 5),
            ("mini calibration", p.call(gxports.GYRO_SUPPORTS_MINI_CALIBRATION), 5),
            ("lookup bias", p.call(gxports.COMPASS_LOOKUP_BIAS, gxports.triple(1, 2, 3) * 2), 5),
            ("set bias", p.call(gxports.COMPASS_SET_BIAS, gxports.triple(1, 2, 3) * 2 + struct.pack("<iff", 1, 0, 0)),
             0),
            ("compass copy", p.compass_copy("backup"), 0),
            ("compass copy elsewhere", p.compass_copy("a/b"), 5),
            ("configure", p.configure(b"\xff" * 20), 5),
            ("time sync", p.call(gxports.QUILLET_TIME_SYNC), 5),
            ("gps time offset", p.call(gxports.GET_GPS_TIME_OFFSET), 5),
            ("activities", p.call(gxports.GET_ACTIVITIES), 5),
            ("beacon", p.start_stop_advertising_beacon(plistlib.dumps({}, fmt=plistlib.FMT_BINARY), -59), 5),
            ("autopause without the mock", p.set_autopause_state(plistlib.dumps({"other": True})), 5),
        ]
        for label, reply, code in cases:
            with self.subTest(label):
                self.assertEqual((reply.code, reply.size), (code, 36))
        self.wait_log("Quillet not available")
        self.wait_log("refuses the suffix '../x'")
        self.wait_log("Attempted set autopause state but mocking not enabled")
        self.wait_log("_GXDaemonGetActivityAlarms called without support for activity alarms.")
        # Route hints reach the location controller.
        self.grant("com.zarvo.geofixd.route_hint")
        self.assertEqual(p.set_route_hints(bytes(range(20))).code, 0)
        self.wait_log("Received 2 route hints from")


class AutopauseMockTest(RoutineDaemon):
    PREFS = {"GXAutopauseProvider.Mock": True}

    def test_the_mock_takes_the_state(self):
        p = self.port()
        self.assertEqual(p.set_autopause_state(plistlib.dumps({"other": True})).code, 5)
        self.wait_log("Entitlement com.zarvo.geofixd.mock_testing required to use _GXDaemonSetAutopauseState")
        self.grant("com.zarvo.geofixd.mock_testing")
        self.assertEqual(p.set_autopause_state(plistlib.dumps({"other": True, "fitness": False})).code, 0)
        self.wait_log("PAUSE: Mocking state:")
        self.assertEqual(p.set_autopause_state(plistlib.dumps(["not", "a", "dictionary"])).code, 0)
        self.wait_log("PAUSE: Invalid data:")


def zone_database(path):
    """Two square zones: "Test/North" over 10..11 N 10..11 E, "Test/South" over 0..1 N 10..11 E."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    db = sqlite3.connect(path)
    db.executescript(
        "CREATE VIRTUAL TABLE BoundingBoxes USING rtree(id, MinimumLatitude, MaximumLatitude, MinimumLongitude, "
        "MaximumLongitude);"
        "CREATE TABLE Names(ZoneName TEXT, Latitude REAL, Longitude REAL);"
        "CREATE TABLE Points(ZoneID INTEGER, PointID INTEGER, Latitude REAL, Longitude REAL);")
    for zone, (name, south) in enumerate((("Test/North", 10.0), ("Test/South", 0.0)), start=1):
        ring = [(south, 10.0), (south, 11.0), (south + 1, 11.0), (south + 1, 10.0), (south, 10.0)]
        db.executemany("INSERT INTO Points VALUES(?, ?, ?, ?)", [(zone, i, lat, lon) for i, (lat, lon) in enumerate(ring)])
        db.execute("INSERT INTO Names(ROWID, ZoneName, Latitude, Longitude) VALUES(?, ?, ?, ?)",
                   (zone, name, south + 0.5, 10.5))
        db.execute("INSERT INTO BoundingBoxes VALUES(?, ?, ?, ?, ?)", (zone, south, south + 1, 10.0, 11.0))
    db.commit()
    db.close()


class TimeZoneTest(RoutineDaemon):
    @classmethod
    def prepare(cls, root):
        zone_database(os.path.join(root, "System/Library/Frameworks/Geofixer.framework/Support/timezone.db"))

    def test_zone_of_a_point(self):
        p = self.port()
        self.assertEqual(p.get_time_zone(10.5, 10.5).code, 5)  # not entitled, no record
        self.grant("com.zarvo.geofixd.time_zone")
        reply = p.get_time_zone(10.5, 10.5)
        self.assertEqual((reply.code, reply.text(), reply.size), (0, "Test/North", 44 + gxports.r4(11)))
        self.assertEqual(p.get_time_zone(0.25, 10.75).text(), "Test/South")
        outside = p.get_time_zone(40.0, -30.0)
        self.assertEqual((outside.code, outside.size), (1, 36))


class NoTimeZoneDatabaseTest(RoutineDaemon):
    def test_no_database_answers_no_zone(self):
        self.grant("com.zarvo.geofixd.time_zone")
        self.assertEqual(self.port().get_time_zone(10.5, 10.5).code, 1)


class MaintenanceTest(RoutineDaemon):
    def dump_files(self):
        folders = [os.path.join(self.daemon.root, "var/mobile/Library/Logs/Faultkeeper"),
                   os.path.join(self.daemon.root, "Library/Logs/Faultkeeper")]
        return sorted(n for f in folders if os.path.isdir(f) for n in os.listdir(f))

    def notices(self):
        path = os.path.join(self.daemon.run_dir, "notices.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_dumps_copies_statistics_migration_and_shutdown(self):
        p = self.port()
        before = self.dump_files()
        self.assertEqual(p.dump_logs("routine test").code, 0)
        self.assertTrue(eventually(lambda: len(self.dump_files()) > len(before)))
        copied = self.dump_files()
        self.assertEqual(p.call(gxports.COPY_LAST_LOG).code, 0)
        self.assertTrue(eventually(lambda: len(self.dump_files()) > len(copied)))

        self.assertEqual(p.call(gxports.DISPLAY_STATISTICS).code, 0)
        self.assertTrue(eventually(lambda: "Location Stats" in self.notices()))

        self.assertEqual(p.call(gxports.PERFORM_MIGRATION).code, 5)
        self.grant("com.zarvo.geofixd.integritycheck")
        started = self.waiter("com.zarvo.geofixd.started")
        self.assertEqual(p.call(gxports.PERFORM_MIGRATION).code, 0)
        self.assertEqual(started.wait(timeout=60), 0)
        self.wait_log("migration complete.")

        self.assertEqual(p.ping().code, 0)
        self.assertEqual(p.call(gxports.SHUTDOWN_DAEMON).code, 0)
        self.assertEqual(self.process.wait(timeout=60), 1)


class UnprivilegedCallerTest(RoutineDaemon):
    """A caller that is neither root nor the daemon's user."""

    FOR_OTHER_USERS = True

    def test_tokenless_writes_and_daemon_routines_refuse_other_users(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run a caller as another user")
        os.chmod(self.daemon.root, 0o755)
        script = ("import json, struct, sys; sys.path.insert(0, sys.argv[1]); import gxports as g; "
                  "p = g.PortClient(sys.argv[2]); "
                  "codes = {'shutdown': p.call(g.SHUTDOWN_DAEMON).code, 'stats': p.call(g.DISPLAY_STATISTICS).code, "
                  "'dump': p.dump_logs('x').code, 'copy log': p.call(g.COPY_LAST_LOG).code, "
                  "'insert': p.call(g.GYRO_INSERT, struct.pack('<f', 1) + g.triple(0, 0, 0) * 2).code, "
                  "'gyro copy': p.gyro_copy('a').code, "
                  "'set bias': p.call(g.COMPASS_SET_BIAS, g.triple(0, 0, 0) * 2 + struct.pack('<iff', 0, 0, 0)).code, "
                  "'compass copy': p.compass_copy('a').code, 'ping': p.ping().code}; print(json.dumps(codes))")
        # An interpreter every user may run.
        run = subprocess.run(["/usr/bin/python3", "-c", script, TESTS_DIR, self.daemon.root], user=NOBODY, group=NOBODY,
                             extra_groups=[], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        codes = json.loads(run.stdout)
        self.assertEqual(codes.pop("ping"), 0)
        self.assertEqual(codes, {name: 5 for name in codes})
        for routine in ("_GXDaemonShutdownDaemon", "_GXDaemonCompassDatabaseCopy", "_GXDaemonGyroCalibrationDatabaseInsert"):
            self.wait_log("%s refused for " % routine)
        self.assertIsNone(self.process.poll())

    def test_a_preauthorized_session_of_the_same_program_lends_another_user_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run a caller as another user")
        os.chmod(self.daemon.root, 0o755)
        # An interpreter every user may run: preauthorized for this user only, its session keeps a fix and
        # stays connected while the same program, run by another user, asks for its own location and status.
        program = os.path.realpath("/usr/bin/python3")
        grant(self.daemon.root, "com.zarvo.geofixd.preauthorized", executable=program)
        session = ("import sys; sys.path.insert(0, sys.argv[1]); import gxclient; "
                   "c = gxclient.GXClient(sys.argv[2]); c.register(); c.subscribe_location(desired_accuracy=10); "
                   "c.wait_for(gxclient.LOCATION_MESSAGE, timeout=60); print('ready', flush=True); "
                   "sys.stdin.readline(); c.close()")
        holder = subprocess.Popen([program, "-c", session, TESTS_DIR, self.daemon.root], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (holder.poll() is None and holder.kill(), holder.wait(), holder.stdin.close(),
                                 holder.stdout.close()))
        self.assertEqual(holder.stdout.readline().strip(), "ready")
        asks = ("import json, sys; sys.path.insert(0, sys.argv[1]); import gxports as g; "
                "p = g.PortClient(sys.argv[2]); "
                "print(json.dumps({'location': p.get_location().code, 'status': p.get_authorization_status().u32(), "
                "'for services': p.get_authorization_status_for_service('', '', 1).u32()}))")
        run = subprocess.run([program, "-c", asks, TESTS_DIR, self.daemon.root], user=NOBODY, group=NOBODY,
                             extra_groups=[], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        answers = json.loads(run.stdout)
        self.assertEqual(answers["location"], 5)
        self.assertNotEqual(answers["status"], 3)
        self.assertNotEqual(answers["for services"], 3)
        self.wait_log("MiG GetLocation rejected for ")
        # The preauthorized user's own call is answered.
        mine = subprocess.run([program, "-c", asks, TESTS_DIR, self.daemon.root], capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(mine.returncode, 0, mine.stderr)
        self.assertEqual(json.loads(mine.stdout), {"location": 0, "status": 3, "for services": 3})

if __name__ == "__main__":
    unittest.main()
